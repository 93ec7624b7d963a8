/*
 * Answers assistive technology's queries about named labels and reports changes of their text. The
 * factory gives Qt an accessible object that reads the label afresh at each query, while an event
 * filter compares the text at each paint with the text last announced, kept as a property on the
 * label itself. The factory looks at the accessible name when Qt first asks for the label, so the
 * name has to be set before that.
 */
#include "ui/LabelAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QLabel>

namespace kesto {

namespace {

class LabelAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    explicit LabelAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text t) const override {
        switch (t) {
            case QAccessible::Name: {
                // The factory takes only labels with a name, but the name can be cleared later;
                // the shown text then stands in, so the label is not left nameless.
                const QString name = widget()->accessibleName();
                return name.isEmpty() ? shown() : name;
            }
            case QAccessible::Description:
            case QAccessible::Value:
                return shown();
            default:
                return QAccessibleWidget::text(t);
        }
    }

    QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(
        QAccessible::Relation match) const override {
        auto rels = QAccessibleWidget::relations(match);
        if (match & QAccessible::Labelled) {
            if (QWidget* buddy = label()->buddy()) {
                // A buddy may have no accessible interface, so the relation is added only when Qt
                // returns one.
                if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(buddy)) {
                    rels.append(qMakePair(iface, QAccessible::Labelled));
                }
            }
        }
        return rels;
    }

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface) {
            // The cast matters because the result is a void pointer: with two base classes, the
            // text interface lies at another address than the start of the object.
            return static_cast<QAccessibleTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(t);
    }

    // Text interface: the label's text, read-only, without selection or cursor.
    void selection(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = 0;
    }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override {
        // Offsets are clamped, so mid never gets a negative length. With "abcdef", (2, 4) gives
        // "cd", (1, -1) gives "bcdef", and the reversed (4, 2) gives an empty string.
        const QString all = shown();
        const int start = qBound(0, startOffset, int(all.size()));
        const int end = endOffset < 0 ? int(all.size()) : qBound(start, endOffset, int(all.size()));
        return all.mid(start, end - start);
    }
    int characterCount() const override { return int(shown().size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override {
        *startOffset = 0;
        *endOffset = characterCount();
        return {};
    }

  private:
    QLabel* label() const { return static_cast<QLabel*>(widget()); }
    QString shown() const { return label()->text(); }
};

QAccessibleInterface* NamedLabelFactory(const QString&, QObject* object) {
    auto* label = qobject_cast<QLabel*>(object);
    // Null means "not ours": Qt then goes on to its other factories, so unnamed labels and other
    // widgets keep their standard accessible object.
    if (label == nullptr || label->accessibleName().isEmpty()) {
        return nullptr;
    }
    return new LabelAccessible(label);
}

// The label's text as last announced.
constexpr char AnnouncedProperty[] = "kestoAnnouncedText";

// Announces a label's new text when the label paints it: QLabel::setText is not virtual and
// sends no accessibility event for a named label, and a hidden label needs no announcement.
class LabelTextWatcher : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            auto* label = static_cast<QLabel*>(watched);
            const QString now = label->text();
            const QString before = label->property(AnnouncedProperty).toString();
            if (now != before) {
                // Stored before the events go out, so a repaint while listeners handle them finds
                // no difference and announces nothing twice.
                label->setProperty(AnnouncedProperty, now);
                QAccessibleTextUpdateEvent text(label, 0, before, now);
                QAccessible::updateAccessibility(&text);
                QAccessibleEvent description(label, QAccessible::DescriptionChanged);
                QAccessible::updateAccessibility(&description);
            }
        }
        // The base filter returns false, so the paint event still reaches the label and the text
        // is drawn.
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

void InstallLabelAccessibility() {
    QAccessible::installFactory(NamedLabelFactory);
}

void AnnounceLabelText(QLabel* label) {
    // One watcher per label, owned by it, so it lives exactly as long as the label.
    auto* watcher = new LabelTextWatcher(label);
    // The present text counts as announced already, so the first paint stays silent unless the
    // text has changed by then.
    label->setProperty(AnnouncedProperty, label->text());
    label->installEventFilter(watcher);
}

QLabel* ServerValueLabel(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setAccessibleName(QLatin1String(name));
    // Set ahead of the text, so QLabel does not examine a server's string for markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    AnnounceLabelText(label);
    return label;
}

}  // namespace kesto
