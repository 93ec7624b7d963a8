#include "rules/HotlistFormat.h"

#include <QStringView>
#include <utility>

namespace kesto {

namespace {

const QByteArray kLineEnd("\r\n");

bool IsLineEnd(QChar c) {
    return c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

bool IsBlank(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Reads the file item by item. Line ends are CR LF as written, but a file edited by hand may
// end its lines with LF or CR alone.
class ItemReader {
  public:
    explicit ItemReader(QString text) : text_(std::move(text)) {
        if (text_.startsWith(QChar(0xFEFF))) {
            pos_ = 1;  // a byte-order mark left by an editor
        }
    }

    // False when the file has no further item.
    bool next(QString& item) {
        while (pos_ < text_.size() && IsBlank(text_[pos_])) {
            ++pos_;
        }
        if (pos_ >= text_.size()) {
            return false;
        }
        if (text_[pos_] == QLatin1Char('"')) {
            // A quoted item runs to the next quote. A quote left open ends at the line end, so
            // no item ever holds a line end.
            const qsizetype start = ++pos_;
            while (pos_ < text_.size() && text_[pos_] != QLatin1Char('"') &&
                   !IsLineEnd(text_[pos_])) {
                ++pos_;
            }
            item = text_.mid(start, pos_ - start);
            if (pos_ < text_.size() && text_[pos_] == QLatin1Char('"')) {
                ++pos_;
            }
            // Whatever stands between the closing quote and the next separator is dropped.
            while (pos_ < text_.size() && text_[pos_] != QLatin1Char(',') &&
                   !IsLineEnd(text_[pos_])) {
                ++pos_;
            }
        } else {
            const qsizetype start = pos_;
            while (pos_ < text_.size() && text_[pos_] != QLatin1Char(',') &&
                   !IsLineEnd(text_[pos_])) {
                ++pos_;
            }
            item = text_.mid(start, pos_ - start);
        }
        skipSeparator();
        return true;
    }

  private:
    void skipSeparator() {
        if (pos_ >= text_.size()) {
            return;
        }
        if (text_[pos_] == QLatin1Char(',')) {
            ++pos_;
        } else if (text_[pos_] == QLatin1Char('\r')) {
            ++pos_;
            if (pos_ < text_.size() && text_[pos_] == QLatin1Char('\n')) {
                ++pos_;
            }
        } else if (text_[pos_] == QLatin1Char('\n')) {
            ++pos_;
        }
    }

    QString text_;
    qsizetype pos_ = 0;
};

// The count as written by this program: decimal digits only. -1 when it is not a number; a
// number too long for an int counts as above any limit.
int ReadCount(QString item) {
    while (!item.isEmpty() && IsBlank(item.back())) {
        item.chop(1);
    }
    if (item.isEmpty()) {
        return -1;
    }
    for (QChar c : item) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return -1;
        }
    }
    bool ok = false;
    const int n = item.toInt(&ok);
    return ok ? n : MaxSites + 1;
}

void AppendQuoted(QByteArray& out, const QString& field) {
    out += '"';
    out += field.toUtf8();
    out += '"';
    out += kLineEnd;
}

}  // namespace

HotlistParseResult ParseHotlist(const QByteArray& bytes) {
    HotlistParseResult result;
    ItemReader reader(QString::fromUtf8(bytes));
    QString item;
    const bool haveCount = reader.next(item);
    const int announced = haveCount ? ReadCount(item) : -1;
    if (announced < 0) {
        result.malformed = true;
        result.reason = haveCount
                            ? QStringLiteral("the count of sites \"%1\" is not a number").arg(item)
                            : QStringLiteral("the file is empty");
        return result;
    }
    int wanted = announced;
    if (announced > MaxSites) {
        result.malformed = true;
        result.reason =
            QStringLiteral("it announces %1 sites, more than %2").arg(item.trimmed()).arg(MaxSites);
        wanted = MaxSites;
    }
    for (int k = 0; k < wanted; ++k) {
        QString fields[5];
        int got = 0;
        while (got < 5 && reader.next(fields[got])) {
            ++got;
        }
        if (got < 5) {
            // A site cut short is not loaded: half a record would connect somewhere wrong.
            if (!result.malformed) {
                result.malformed = true;
                result.reason =
                    QStringLiteral("it announces %1 sites but holds only %2").arg(announced).arg(k);
            }
            break;
        }
        result.sites.append(SiteRecord{fields[0], fields[1], fields[2], fields[3], fields[4]});
    }
    return result;
}

QByteArray FormatHotlist(const QVector<SiteRecord>& sites) {
    QByteArray out = QByteArray::number(sites.size()) + kLineEnd;
    for (const SiteRecord& site : sites) {
        AppendQuoted(out, site.name);
        AppendQuoted(out, site.host);
        AppendQuoted(out, site.user);
        AppendQuoted(out, QString());  // the password is kept in the credential store
        AppendQuoted(out, site.startDir);
    }
    return out;
}

QString CheckSiteFields(const SiteRecord& site) {
    const struct {
        const QString& text;
        const char* caption;
    } fields[] = {
        {site.name, "Site Name"},    {site.host, "Host Address"},     {site.user, "User Name"},
        {site.password, "Password"}, {site.startDir, "Starting Dir"},
    };
    for (const auto& f : fields) {
        // The password is never written to the file (its line stays empty), so it may hold any
        // character a server takes.
        if (&f.text != &site.password && f.text.contains(QLatin1Char('"'))) {
            return QStringLiteral("The %1 cannot hold a double quote (\").")
                .arg(QLatin1String(f.caption));
        }
        if (f.text.contains(QLatin1Char('\r')) || f.text.contains(QLatin1Char('\n')) ||
            f.text.contains(QChar(0))) {
            return QStringLiteral("The %1 cannot hold a line break or a NUL character.")
                .arg(QLatin1String(f.caption));
        }
    }
    return {};
}

}  // namespace kesto
