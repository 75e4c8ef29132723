#pragma once
#include <string>

// The UNO pipe is a Unix socket that LibreOffice's runtime (osl) puts in the shared temporary
// folder as OSL_PIPE_<uid>_<name>. Anyone can create a file there, so whatever answers under
// a name may be another account's socket, made first to catch the index or to keep the helper
// waiting. Names are fresh and unguessable for each office the helper starts, and a socket is
// checked before anything is sent over it.
namespace pipe_socket {

// "vellomar_office_<uid>_<128 random bits in hex>". Empty when the system has no randomness
// to give (then no name is safe).
std::string freshName();

// Where osl puts the socket of pipe `name` for this user: /tmp, else /var/tmp when /tmp is not
// writable, else the folder the OSL_SOCKET_PATH bootstrap variable names.
std::string pathOf(const std::string& name);

enum class State {
    Absent,  // nothing under the name yet
    Own,     // a socket of this user, in a folder no one else can replace it in
    Unsafe,  // anything else: never connected to; `problem` says what it is, for the user
};
State check(const std::string& path, std::string& problem);

// A name made afresh is used once: the socket left by an office that was killed would stay in
// the shared folder for good. noteFresh() keeps its path (in fixed storage) for removeStale(),
// which removes it when it is still a socket of this user. Async-signal-safe.
void noteFresh(const std::string& path);
void removeStale();

}  // namespace pipe_socket
