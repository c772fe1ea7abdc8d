#include "app/MessageLog.h"

#include "app/Display.h"

#include <QCoreApplication>
#include <QTime>

MessageLog::MessageLog(QWidget* parent) : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("MessageLog"));
    setAccessibleName(QCoreApplication::translate("MessageLog", "Журнал сообщений"));
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setMaximumBlockCount(lineLimit);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void MessageLog::add(const std::string& status, platform::Charset charset)
{
    std::string line = status;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (line.size() >= 5 && (line.compare(0, 5, "PASS ") == 0 || line.compare(0, 5, "pass ") == 0))
        line = "PASS ****";
    appendPlainText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz ")) + displayText(line, charset));
}
