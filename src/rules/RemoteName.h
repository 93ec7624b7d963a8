#pragma once

// Names as a server writes them in listings and path replies, read for display. A server that
// speaks UTF-8 gives valid UTF-8; an older one writes names in whatever encoding its disk holds,
// and Latin-1 shows every such byte as some character. The text is for display only: the caller
// keeps the bytes it was read from and sends those back, so a name in an encoding we do not know
// still reaches the same file.
//
// Names the user types for the server (a new folder, a new name): a name in the current remote
// folder, sent as it stands. Like every name on the control connection it may hold no CR, LF or
// NUL (nor any other control character), so no second command can ride on it; and it names one
// entry of this folder, so no slash, and neither "." nor "..".

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace kesto {

enum class NameEncoding { Utf8, Latin1 };

struct DecodedName {
    QString text;
    NameEncoding encoding = NameEncoding::Utf8;
};

// True when the bytes are well-formed UTF-8: no overlong forms, no UTF-16 surrogates, nothing
// above U+10FFFF, no sequence cut short. Plain ASCII (and the empty text) is UTF-8.
[[nodiscard]] bool IsValidUtf8(QByteArrayView bytes);

// UTF-8 where the bytes are valid UTF-8, Latin-1 where they are not; a byte order mark and NUL
// are kept as characters like any other.
[[nodiscard]] DecodedName DecodeRemoteName(QByteArrayView bytes);

// The bytes of a name in the given encoding: for a decoded name, exactly the bytes it was decoded
// from. Characters that Latin-1 cannot hold become "?" (a name typed by the user for a server
// that writes Latin-1).
[[nodiscard]] QByteArray EncodeRemoteName(const QString& text, NameEncoding encoding);

// The bytes written out for a person: printable ASCII as it stands (a backslash doubled), every
// other byte as "\xHH" ("caf\xE9"), so two names that show alike can be told apart.
[[nodiscard]] QString EscapedBytes(QByteArrayView bytes);

// Why a typed name cannot be used ("it holds a slash."), or empty when it can.
[[nodiscard]] QString RemoteNameProblem(const QString& name);

// A name on the server as a value: the bytes that name it there, which every command naming it
// sends, and the text they show as. A name the server wrote keeps its bytes whatever their
// encoding; the text is for display only (the window escapes what would not show), and nothing
// is ever read back out of it.
class RemoteName {
  public:
    RemoteName() = default;
    // As the server wrote it (a listing's name, a path from PWD).
    [[nodiscard]] static RemoteName FromServer(QByteArray bytes);
    // A name typed or taken from a local file, as it goes to the server: UTF-8.
    [[nodiscard]] static RemoteName FromText(const QString& text);

    [[nodiscard]] const QByteArray& bytes() const { return bytes_; }
    [[nodiscard]] const QString& text() const { return text_; }
    [[nodiscard]] bool isEmpty() const { return bytes_.isEmpty(); }

  private:
    RemoteName(QByteArray bytes, QString text) : bytes_(std::move(bytes)), text_(std::move(text)) {}
    QByteArray bytes_;
    QString text_;
};

}  // namespace kesto
