#pragma once
#include <QString>

// The text of a system error number (errno), made in one place for every message and record
// that gives a reason from the system.

// The C library's words in the user's locale ("Permission denied", or its translation), for
// messages a person reads.
QString SystemErrorText(int error);

// The C library's English words whatever the locale ("Permission denied", "Input/output
// error"), for records that programs read and compare: a snapshot's unreadable folders.
QString CLocaleSystemErrorText(int error);
