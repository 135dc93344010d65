// The safe write's notes and questions shown in message boxes.  Kept apart
// from the safe write itself, which every library that writes a file links:
// only the programs that install these handlers link the message box.
#include "common/safe_write.h"
#include "common/user_interface.h"

void show_safe_write_notes()
{
    set_safe_write_note_handler(
        [](const std::string& note) { ui().message_box(note, "Warning!", MessageButtons::ok, MessageIcon::warning); });
    set_safe_write_question_handler([](const std::string& question) {
        return ui().message_box(question, "Warning!", MessageButtons::yes_no, MessageIcon::question) ==
               MessageAnswer::yes;
    });
}
