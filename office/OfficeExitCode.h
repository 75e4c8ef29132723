#pragma once

// Exit codes of vellomar-office, read by the window's exporter. Plain C++ so that both sides
// can include it; the window side links nothing of UNO.
namespace office_exit {
inline constexpr int Done = 0;
// No office answered on the pipe and none could be started in time. Nothing was written.
inline constexpr int NotReachable = 2;
// The office was reached but the export failed; the reason is on the error output.
inline constexpr int ExportFailed = 3;
// Bad command line or unreadable input; nothing was contacted.
inline constexpr int Usage = 4;
// The UNO pipe's socket is not this user's own (another account's, a link, in a folder others
// can replace it in): nothing was sent over it. The reason, for the user, is on the error
// output; the window shows it as it shows any failure it has no answer of its own for.
inline constexpr int UnsafePipe = 6;
// Stopped by SIGTERM (the window's time limit); an office the helper started was killed.
inline constexpr int Stopped = 5;
// What the loader gives when the UNO libraries are missing, i.e. no office is installed.
inline constexpr int LoaderFailed = 127;
}  // namespace office_exit
