/*
 * Paints a padlock for the state of the connection and says the same in words. Show is the one way
 * in: it stores state and words, hands the words to the tooltip and the accessible description,
 * and asks for a repaint, for which paintEvent reads only state_. The widget starts hidden and
 * sets no size of its own; the drawing scales with the size it is given.
 */
#include "ui/SecurityMark.h"

#include <QAccessible>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>

namespace kesto {

SecurityMark::SecurityMark(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("EncryptionMark"));
    setAccessibleName(QStringLiteral("EncryptionMark"));
    setFocusPolicy(Qt::NoFocus);
    hide();
}

void SecurityMark::Show(const ConnectionSecurity& security) {
    state_ = security.state;
    switch (state_) {
        case ConnectionSecurity::None:
            words_.clear();
            break;
        case ConnectionSecurity::Encrypted:
            // An empty host key type selects the certificate wording. The values go in with a
            // single arg call, so a "%2" inside one of them is not filled in by the next.
            words_ =
                security.hostKeyType.isEmpty()
                    ? QStringLiteral("Encrypted: %1, cipher %2\nServer certificate SHA-256:\n%3")
                          .arg(security.protocol, security.cipher, security.fingerprint)
                    : QStringLiteral("Encrypted: %1, cipher %2\nServer host key %3:\n%4")
                          .arg(security.protocol, security.cipher, security.hostKeyType,
                               security.fingerprint);
            break;
        case ConnectionSecurity::Plain:
            words_ = QStringLiteral("Not encrypted: ") + security.note;
            break;
    }
    // A tooltip takes a text that looks like markup for rich text, and a plain session's note
    // quotes the server's reply: such a text is escaped, so it shows as it stands.
    setToolTip(
        Qt::mightBeRichText(words_)
            ? QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(words_.toHtmlEscaped())
            : words_);
    setAccessibleDescription(words_);
    setVisible(state_ != ConnectionSecurity::None);
    // Sent after the description is set, so whoever asks in answer to it gets the new words.
    QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
    update();
}

void SecurityMark::paintEvent(QPaintEvent*) {
    if (state_ == ConnectionSecurity::None) {
        return;
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool closed = state_ == ConnectionSecurity::Encrypted;
    const QColor body = closed ? QColor(0, 128, 0) : QColor(255, 0, 0);
    const qreal w = width();
    const qreal h = height();
    // The body fills the lower half; the shackle stands on it, lifted to one side when open.
    const QRectF box(w * 0.15, h * 0.45, w * 0.7, h * 0.5);
    const qreal shackleWidth = box.width() * 0.64;
    // At 20 by 20 the body is 14 wide from x = 3 and the shackle 8.96 wide. Its left leg stands at
    // 5.52 when closed and 4.2 further right when open, ending 2.4 above the body.
    const qreal left = box.center().x() - shackleWidth / 2 + (closed ? 0 : box.width() * 0.3);
    QPainterPath shackle;
    const qreal top = h * 0.08;
    const qreal foot = closed ? box.top() : box.top() - h * 0.12;
    shackle.moveTo(left, foot);
    shackle.lineTo(left, top + shackleWidth / 2);
    // Starts at the left and sweeps clockwise over the top, ending where the right leg begins.
    shackle.arcTo(QRectF(left, top, shackleWidth, shackleWidth), 180, -180);
    shackle.lineTo(left + shackleWidth, box.top());
    p.setPen(QPen(QColor(0, 0, 0), qMax<qreal>(1.5, w / 9), Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shackle);
    // The body is painted after the shackle, so it covers the parts of the stroke that reach into
    // it.
    p.setPen(QPen(QColor(0, 0, 0), 1));
    p.setBrush(body);
    p.drawRoundedRect(box, 1.5, 1.5);
}

}  // namespace kesto
