#pragma once

// The reply codes the client waits for, in one place. A reply is recognised by its whole code;
// the first digit tells its class (1 preliminary, 2 done, 3 more needed, 4 and 5 refused).

namespace kesto::ReplyCode {

constexpr int AlreadyOpen = 125;
constexpr int Opening = 150;
constexpr int Okay = 200;
constexpr int FeatureList = 211;
constexpr int System = 215;
constexpr int Greeting = 220;
constexpr int Goodbye = 221;
constexpr int TransferDone = 226;
constexpr int Passive = 227;
constexpr int ExtendedPassive = 229;
constexpr int LoggedIn = 230;
constexpr int AuthAccepted = 234;  // AUTH TLS: the handshake may begin
constexpr int FileActionDone = 250;
constexpr int FileStatus = 213;  // SIZE, MDTM
constexpr int Path = 257;
constexpr int NeedPassword = 331;
constexpr int ClosingControl = 421;
// The server does not know the command (or its arguments).
constexpr int Unrecognized = 500;
constexpr int BadArguments = 501;
constexpr int NotImplemented = 502;
constexpr int NoRights = 550;

// Beyond the transfer commands: the answer to ABOR, the pending command (REST, RNFR) and a
// transfer cut short.
constexpr int AbortDone = 225;
constexpr int PendingMore = 350;
constexpr int TransferAborted = 426;

// Final replies of class 4 and 5: the server refused or failed.
[[nodiscard]] constexpr bool IsRefusal(int code) {
    return code >= 400 && code <= 599;
}

}  // namespace kesto::ReplyCode
