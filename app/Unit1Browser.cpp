#include "app/Unit1.h"

#include "engine/ScopedValue.h"

#include "app/Display.h"
#include "app/RemoteRows.h"
#include "app/controls/TListBox.h"
#include "app/controls/TListView.h"

#include <QComboBox>
#include <QItemSelectionModel>
#include <QLineEdit>

// History entries keep the server's bytes; the combo box shows them decoded.
void TForm1::appendHistory(const std::string& path)
{
    ComboBox1->addItem(serverText(path), QByteArray(path.data(), qsizetype(path.size())));
    ComboBox1->setCurrentIndex(ComboBox1->count() - 1);
}

std::string TForm1::historyAt(int index) const
{
    const QByteArray bytes = ComboBox1->itemData(index).toByteArray();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

void TForm1::fillRemotePane()
{
    const TFTPDirectoryList* listing = NMFTP1->FTPDirectoryList();
    RemoteRows rows = listing ? remoteRows(*listing) : RemoteRows{};
    // The listing after each file of a download shows what the panes show already: laying
    // their rows out again cost a batch of small files a tenth of its time. A refilled pane
    // has nothing selected, and neither has this one.
    if (ListBox1->model().holds(rows.folders) && ListView1->model().holds(rows.files)) {
        ListBox1->selectionModel()->clear();
        ListView1->listView()->selectionModel()->clear();
    } else {
        ListBox1->model().reset(std::move(rows.folders));
        ListView1->model().reset(std::move(rows.files));
    }
    setStatus(QStringLiteral("List success"));
}

void TForm1::ListBox1DblClick()
{
    const std::vector<int> selected = ListBox1->selectedRows();
    if (selected.empty())
        return;
    const std::string name = ListBox1->nameAt(selected.front());
    // The initial folder's entry may lack the closing "/" that every later entry has.
    std::string entry = historyAt(ComboBox1->count() - 1);
    if (entry.empty() || entry.back() != '/')
        entry.push_back('/');
    appendHistory(entry.append(name).append("/"));
    const int added = ComboBox1->count() - 1;
    try {
        const ScopedValue<bool> entering(enteringFolder_, true);
        NMFTP1->ChangeDir(name);
    } catch (...) {
        // The folder was not entered: the history must not claim it was.
        ComboBox1->removeItem(added);
        ComboBox1->setCurrentIndex(ComboBox1->count() - 1);
        throw;
    }
}

void TForm1::BitBtn1Click()
{
    if (ComboBox1->count() <= 1)
        return;
    NMFTP1->ChangeDir(historyAt(ComboBox1->count() - 2));
    ComboBox1->removeItem(ComboBox1->count() - 1);
    ComboBox1->setCurrentIndex(ComboBox1->count() - 1);
}

void TForm1::ComboBox1Change(int index)
{
    if (index < 0)
        return;
    NMFTP1->ChangeDir(historyAt(index));
    while (ComboBox1->count() > index + 1)
        ComboBox1->removeItem(ComboBox1->count() - 1);
    ComboBox1->setCurrentIndex(index);
}

// A typed path: one that starts with "/" as it stands, any other below the shown folder. A path
// the history already holds is picked as from the list.
void TForm1::enterTypedPath()
{
    const QString typed = ComboBox1->currentText();
    const int known = ComboBox1->findText(typed, Qt::MatchExactly);
    if (typed.isEmpty() || known >= 0) {
        ComboBox1->setCurrentIndex(known);
        if (known >= 0)
            ComboBox1Change(known);
        return;
    }
    const QByteArray utf8 = typed.toUtf8();
    std::string path = serverName(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    if (path.front() != '/') {
        std::string below = ComboBox1->count() > 0 ? historyAt(ComboBox1->count() - 1) : std::string("/");
        if (below.empty() || below.back() != '/')
            below.push_back('/');
        path = below.append(path);
    }
    try {
        NMFTP1->ChangeDir(path);
    } catch (...) {
        // Not entered: the box shows again where the pane is.
        ComboBox1->setCurrentIndex(ComboBox1->count() - 1);
        ComboBox1->setEditText(ComboBox1->itemText(ComboBox1->count() - 1));
        throw;
    }
    if (path.back() != '/')
        path.push_back('/');
    appendHistory(path);
}
