/*
 * Provides the model-file editor: a panel with a caption, two buttons and a fixed-width plain-text
 * area, plus two free functions. One function produces the editor's starting text from the loaded
 * model's input records, with trailing blanks removed. The other writes the edited text back to a
 * file as LF-ended Latin-1 lines. The panel only exposes its widgets; whoever creates it connects
 * the buttons and decides what saving and closing do.
 */
#include "keldana/shell/text_editor.h"

#include "common/safe_write.h"
#include "common/user_interface.h"
#include "keldana/loader/session.h"
#include "keldana/model/kdn_file.h"
#include "keldana/model/model_store.h"
#include "keldana/resources/command_ids.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <fstream>

// The object names let code elsewhere find the panel and its controls by name.
TextEditorPanel::TextEditorPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName("text_editor");
    auto* caption = new QLabel("Editor", this);
    save_ = new QPushButton("Save and Reload", this);
    save_->setObjectName("control_1");
    close_ = new QPushButton("Close Editor", this);
    close_->setObjectName("control_2");
    edit_ = new QPlainTextEdit(this);
    edit_->setObjectName("editor_text");
    // No wrapping and a fixed-pitch font keep each record on one screen line with its columns
    // aligned.
    edit_->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    auto* bar = new QHBoxLayout;
    bar->addWidget(caption);
    bar->addWidget(save_);
    bar->addWidget(close_);
    bar->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 3, 0, 0);
    layout->addLayout(bar);
    layout->addWidget(edit_, 1);
}

void TextEditorPanel::set_text(const QString& text)
{
    edit_->setPlainText(text);
    // Clearing the modified flag means freshly loaded text does not count as an edit.
    edit_->document()->setModified(false);
}
QString TextEditorPanel::text() const
{
    return edit_->toPlainText();
}

void TextEditorPanel::show_line(int line)
{
    const QTextBlock block = edit_->document()->findBlockByNumber(line - 1);
    if (line > 0 && block.isValid()) {
        QTextCursor cursor(block);
        edit_->setTextCursor(cursor);
        edit_->centerCursor();
    }
    edit_->setFocus();
}

std::string text_editor_contents_of_current_model()
{
    std::string text;
    // Each record is built in the fixed_2i10 count layout, and its trailing blanks are stripped so
    // the editor shows no padding.
    for (std::string line : format_kdn_input_records(session().model, KdnCountLayout::fixed_2i10)) {
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        text += line;
        text += '\n';
    }
    return text;
}

bool write_text_editor_lines(const QString& text, const std::string& path)
{
    SafeWrite file(path);
    if (file.is_open()) {
        std::ostream& out = file.stream();
        // Every line, the last included, ends with LF as every file the
        // program writes (a CR typed or pasted at a line end is dropped);
        // nothing is cut.
        QStringList lines = text.split('\n');
        // A final LF leaves an empty last piece: "a\nb\n" splits to "a", "b", "", and dropping it
        // writes two lines, not three.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        for (const QString& line : lines) {
            // Written as Latin-1 bytes, one byte for each character.
            QByteArray bytes = line.toLatin1();
            if (bytes.endsWith('\r'))
                bytes.chop(1);
            out.write(bytes.constData(), bytes.size());
            out.put('\n');
        }
    }
    // Reached whether or not the file opened; on failure the error text is shown in a warning box
    // and false is returned.
    if (!file.commit()) {
        ui().message_box(file.error(), "Error!", MessageButtons::ok, MessageIcon::warning);
        return false;
    }
    return true;
}
