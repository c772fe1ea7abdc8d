/*
 * Connects the file and folder commands to their handlers and renames, deletes, creates and
 * removes entries on the server or the local disk. Rename and delete share one route: once a
 * selection check succeeds, a helper goes through the names in ListBox3, asks the user, passes
 * each accepted name to a callback and empties the list. The callback decides whether the server
 * or the local disk is changed. Local commands then re-read the local file list, while the two
 * folder commands bypass ListBox3 and act on a single name.
 */
#include "app/Unit1.h"

#include "app/BatchScope.h"
#include "app/Display.h"
#include "app/Prompts.h"
#include "app/controls/TFileListBox.h"
#include "app/controls/TListBox.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Each pending name in turn gets the input box; the new name typed last is offered for the next.
// charset is the one the names are shown in.
void renamePending(TForm1& form, platform::Charset charset, const std::function<void(const std::string&, const QString&)>& rename)
{
    BatchScope batch(form);
    QString newName;
    for (int i = 0; i < form.ListBox3->count(); ++i) {
        const std::string name = form.ListBox3->nameAt(i);
        // The converted text is only for the title; rename below gets the name exactly as stored,
        // so a lossy display conversion cannot change which file is meant.
        const std::optional<QString> typed = prompts().inputBox(TForm1::tr("Переименовка %1").arg(displayText(name, charset)),
                                                                TForm1::tr("Введите новое имя:"), newName);
        // No value skips this name only, and newName keeps its text: with a, b and c pending,
        // typing x for a and dismissing b still offers x for c.
        if (!typed)
            continue;
        newName = *typed;
        rename(name, newName);
    }
    form.ListBox3->clear();
}

enum class DeleteAnswer { Ok, Cancel, All };

// The answer comes from comparing the clicked button with the box's own, so the changed caption on
// YesToAll has no effect on it.
DeleteAnswer askDelete(const std::string& name, platform::Charset charset)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("TOLVEX"),
                    TForm1::tr("Удалить %1?").arg(displayText(name, charset)),
                    QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::YesToAll, QApplication::activeWindow());
    box.setObjectName(QStringLiteral("DeleteConfirmation"));
    box.button(QMessageBox::YesToAll)->setText(TForm1::tr("Все"));
    box.setEscapeButton(QMessageBox::Cancel);
    prompts().showModal(box);
    // Closing it without a button is a Cancel.
    if (box.clickedButton() == box.button(QMessageBox::Ok))
        return DeleteAnswer::Ok;
    if (box.clickedButton() == box.button(QMessageBox::YesToAll))
        return DeleteAnswer::All;
    return DeleteAnswer::Cancel;
}

// Cancel spares one name; All deletes this one and every later one without asking again.
void deletePending(TForm1& form, platform::Charset charset, const std::function<void(const std::string&)>& erase)
{
    BatchScope batch(form);
    bool all = false;
    for (int i = 0; i < form.ListBox3->count(); ++i) {
        const std::string name = form.ListBox3->nameAt(i);
        DeleteAnswer answer = DeleteAnswer::Ok;
        if (!all) {
            answer = askDelete(name, charset);
            // Once true this stays true. Answering Ok for a and All for b leaves c with its
            // initial Ok, so c is erased without a question.
            all = answer == DeleteAnswer::All;
        }
        if (answer != DeleteAnswer::Cancel)
            erase(name);
    }
    // Spared names are dropped too, so the next command does not find them still pending.
    form.ListBox3->clear();
}

// A local rename never replaces a file that has the new name already; a failure is silent and
// the re-read list shows what happened.
void renameLocal(const std::string& name, const QString& newName)
{
    (void)::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, localBytes(newName).c_str(), RENAME_NOREPLACE);
}

// On a symbolic link this removes the link and not its target. The result is discarded; a file
// that could not be removed shows up again when Delete4Click updates the list.
void deleteLocal(const std::string& name) { (void)::unlink(name.c_str()); }

}  // namespace

// The constructor calls this after building the toolbar, menus and popups, because connect needs
// senders that already exist.
void TForm1::bindFileHandlers()
{
    for (QAction* a : {Rename1, Rename2})
        connect(a, &QAction::triggered, this, &TForm1::RenameButtonClick);
    for (QAction* a : {Delete1, Delete2})
        connect(a, &QAction::triggered, this, &TForm1::DeleteButtonClick);
    for (QAction* a : {Create1, Create2})
        connect(a, &QAction::triggered, this, &TForm1::CreateDirButtonClick);
    for (QAction* a : {Remove1, Remove2})
        connect(a, &QAction::triggered, this, &TForm1::RemoveDirButtonClick);
    connect(Rename3, &QAction::triggered, this, &TForm1::Rename3Click);
    connect(Delete4, &QAction::triggered, this, &TForm1::Delete4Click);
    connect(RenameButton, &QToolButton::clicked, this, &TForm1::RenameButtonClick);
    connect(DeleteButton, &QToolButton::clicked, this, &TForm1::DeleteButtonClick);
    connect(CreateDirButton, &QToolButton::clicked, this, &TForm1::CreateDirButtonClick);
    connect(RemoveDirButton, &QToolButton::clicked, this, &TForm1::RemoveDirButtonClick);
    bindDragDrop();
}

void TForm1::RenameButtonClick()
{
    if (!GetSelFTPFile())
        return;
    renamePending(*this, SiteCharset, [this](const std::string& name, const QString& newName) {
        // Only the typed name is converted for the server; the old one goes back in the bytes it
        // was held in.
        NMFTP1->Rename(name, serverName(newName.toUtf8().toStdString()));
    });
}

void TForm1::Rename3Click()
{
    if (!GetSelLocalFile())
        return;
    renamePending(*this, platform::Charset::automatic, renameLocal);
    FileListBox1->Update();
}

void TForm1::DeleteButtonClick()
{
    if (!GetSelFTPFile())
        return;
    deletePending(*this, SiteCharset, [this](const std::string& name) { NMFTP1->Delete(name); });
}

void TForm1::Delete4Click()
{
    if (!GetSelLocalFile())
        return;
    deletePending(*this, platform::Charset::automatic, deleteLocal);
    FileListBox1->Update();
}

void TForm1::CreateDirButtonClick()
{
    const std::optional<QString> name = prompts().inputBox(tr("Создание новой папки"),
                                                           tr("Введите имя новой папки:"), QString());
    // An absent value means no folder is made and no command is sent.
    if (name)
        NMFTP1->MakeDir(serverName(name->toUtf8().toStdString()));
}

void TForm1::RemoveDirButtonClick()
{
    // An empty name ends the command before any question is asked.
    const std::string name = GetSelFTPDir();
    if (name.empty())
        return;
    if (prompts().confirm(tr("Удалить %1?").arg(serverText(name))))
        NMFTP1->RemoveDir(name);
}
