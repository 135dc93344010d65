// The kinds of a message box: its buttons, its icon and the answer given.
// Apart from the user interface, so that a calculation can hand back a
// message as a value without reaching the window system.
#pragma once

enum class MessageButtons { ok, ok_cancel, yes_no, yes_no_cancel };
enum class MessageIcon { none, information, warning, error, question };
enum class MessageAnswer { ok, cancel, yes, no };
