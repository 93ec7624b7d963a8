#pragma once

// The properties the fuzz targets check, one function per target. The same functions replay the
// seed corpus and every kept finding in the regression test of the normal build, so a finding
// fixed once stays fixed. Each takes one input as the fuzzer hands it over and gives an empty text
// when every property held, otherwise a description of the first one that broke.
//
// Input formats (chosen so that seed files stay readable text):
//   passive_reply  the received control text, as it stands, read as an answer to PASV and to
//                  EPSV; its first seven bytes also give the numbers and the form of a "227 "
//                  reply written after the rest of it, and its first four the port, delimiter and
//                  form of a "229 " reply written after the rest.
//   listing_line   the first line is the system type ("UNIX", "Wind", "MS-W", anything else),
//                  the rest the listing bytes; an input without LF is a listing for "UNIX".
//                  When the first line names a server style ("pyftpdlib", "vsftpd", "iis",
//                  "ls", "eplf", "netware", "os2", "vxworks", "numeric"), each further line is a
//                  record of tab-separated fields (kind, links, owner, group, size, month, day,
//                  hour, minute, year, name) from which a line is written as that server writes
//                  it; the line must read back to exactly that entry. For "iis" and the families
//                  the links field picks a variant (date form, size separators, fact order). "ls"
//                  records add a date form (languages, numeric, East Asian and AIX dates, column
//                  widths) and a field for the fields left out before the name and the form of
//                  the permissions word (indented, marked, an extra leading character).
//   machine_listing  MLSD bytes; when the first line is "records", each further line is a record
//                  of tab-separated fields (type, size, modify, mode, name) from which a line is
//                  written as servers write them (facts in several orders and cases); it must read
//                  back to exactly that entry.
//   reply_code     the first line is the code to look for (at most 8 bytes are used), optionally
//                  followed by a tab and a repeat count; the rest is the received text, repeated
//                  that many times (so the buffer's size limit is reached from small inputs); an
//                  input without LF is text in which "226 " is looked for.
//   hotlist        the bytes of a hotlist file.

#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace kesto::fuzz {

[[nodiscard]] QString CheckPassiveReply(QByteArrayView input);
[[nodiscard]] QString CheckListing(QByteArrayView input);
[[nodiscard]] QString CheckMachineListing(QByteArrayView input);
[[nodiscard]] QString CheckReplyCode(QByteArrayView input);
[[nodiscard]] QString CheckHotlist(QByteArrayView input);

using CheckFunction = QString (*)(QByteArrayView);

struct Target {
    const char* name;  // the folder under fuzz/corpus and fuzz/regressions
    CheckFunction check;
};

inline constexpr Target kTargets[] = {
    {"passive_reply", CheckPassiveReply},
    {"listing_line", CheckListing},
    {"machine_listing", CheckMachineListing},
    {"reply_code", CheckReplyCode},
    {"hotlist", CheckHotlist},
};

// The body of LLVMFuzzerTestOneInput: a broken property is a crash to the fuzzer.
inline int RunFuzzCheck(CheckFunction check, const std::uint8_t* data, std::size_t size) {
    const QString failure =
        check(QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "property broken: %s\n", failure.toUtf8().constData());
        std::abort();
    }
    return 0;
}

}  // namespace kesto::fuzz
