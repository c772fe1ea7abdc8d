// The local pane: the folder list, the file list that follows it, and the drive picker, all
// keeping the process's current directory in step with what they show.
#include "app/Unit1.h"
#include "app/controls/TDirectoryListBox.h"
#include "app/controls/TDriveComboBox.h"
#include "app/controls/TFileListBox.h"
#include "tests/gui/support/GuiTest.h"

#include <QDir>
#include <QTest>

#include <filesystem>
#include <functional>

namespace tolvex::test {
namespace {

class LocalPaneTest : public GuiTest {
protected:
    LocalPaneTest()
    {
        local_.mkdir("zeta");
        local_.mkdir("alpha");
        local_.mkdir(".cache");
        local_.write("b.txt", "b");
        local_.write("a.txt", "a");
        local_.write(".hidden", "h");
        local_.write("alpha/inner.txt", "i");
        createForms();
        Form1->show();
    }

    static QStringList shown(const NameList& list)
    {
        QStringList texts;
        for (int row = 0; row < list.count(); ++row)
            texts.append(list.textAt(row));
        return texts;
    }

    static QString current() { return QDir::currentPath(); }

    // What shows becomes expected, within the wait of a change noticed.
    static void expectSoon(const std::function<QStringList()>& shows, const QStringList& expected)
    {
        (void)QTest::qWaitFor([&] { return shows() == expected; });
        EXPECT_EQ(shows().join(QLatin1Char('|')).toStdString(), expected.join(QLatin1Char('|')).toStdString());
    }

    QString here() const { return QString::fromStdString(std::filesystem::canonical(local_.path()).string()); }

    // The path from the root to here, one row a folder.
    QStringList pathRows() const
    {
        return QStringList{QStringLiteral("/")} + here().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    }

    void open(TDirectoryListBox& folders, int row)
    {
        folders.setCurrentIndex(folders.model().index(row, 0));
        QTest::keyClick(&folders, Qt::Key_Return);
    }
};

TEST_F(LocalPaneTest, FoldersShowThePathThenSortedSubFoldersAndFilesOnlyVisibleFiles)
{
    TDirectoryListBox& folders = *Form1->DirectoryListBox1;
    const QStringList path = pathRows();
    EXPECT_EQ(shown(folders), path + QStringList({"alpha", "zeta"}));
    EXPECT_EQ(folders.currentRow(), path.size() - 1);
    EXPECT_EQ(folders.selectedRows(), std::vector<int>{int(path.size()) - 1});

    TFileListBox& files = *Form1->FileListBox1;
    EXPECT_EQ(shown(files), (QStringList{"a.txt", "b.txt"}));
    EXPECT_FALSE(files.model().index(0, 0).data(Qt::DecorationRole).value<QIcon>().isNull());
    files.setSelected(0, true);
    files.setSelected(1, true);
    EXPECT_EQ(files.selectedRows(), (std::vector<int>{0, 1}));
    EXPECT_TRUE(files.contains("a.txt"));
    EXPECT_FALSE(files.contains("A.txt"));
    EXPECT_FALSE(files.contains(".hidden"));
}

TEST_F(LocalPaneTest, OpeningAFolderMakesItCurrentAndTheFileListFollows)
{
    TDirectoryListBox& folders = *Form1->DirectoryListBox1;
    const int alpha = int(pathRows().size());
    open(folders, alpha);
    EXPECT_EQ(current(), here() + QStringLiteral("/alpha"));
    EXPECT_EQ(shown(*Form1->FileListBox1), QStringList{"inner.txt"});
    EXPECT_EQ(shown(folders), pathRows() + QStringList{"alpha"});

    // A row of the path goes back up to that folder; the root row to "/".
    open(folders, alpha - 1);
    EXPECT_EQ(current(), here());
    open(folders, 0);
    EXPECT_EQ(current(), QStringLiteral("/"));
    EXPECT_EQ(shown(folders).first(), QStringLiteral("/"));
    EXPECT_EQ(folders.currentRow(), 0);
}

TEST_F(LocalPaneTest, TheDrivePickerStartsWithTheRootAndReturnsToTheFolderLastCurrentOnADrive)
{
    TDriveComboBox& drives = *Form1->DriveComboBox1;
    ASSERT_GE(drives.count(), 1);
    EXPECT_EQ(drives.itemText(0), QStringLiteral("/"));
    const QString drive = drives.driveOf(here());
    EXPECT_EQ(drives.Drive(), drive);

    const int index = drives.findData(drive);
    open(*Form1->DirectoryListBox1, int(pathRows().size()));  // into alpha
    drives.activated(index);
    EXPECT_EQ(current(), here() + QStringLiteral("/alpha"));

    // The folder last current is gone: the drive's root it is.
    QDir::setCurrent(here());
    std::filesystem::remove_all(local_.path() / "alpha");
    drives.activated(index);
    EXPECT_EQ(current(), drive);
    EXPECT_EQ(Form1->DirectoryListBox1->Directory(), drive);
}

// Another program makes, removes and renames files and folders in the shown folder: both lists
// follow, the picked file and the picked sub-folder stay picked, and the folder is the same.
TEST_F(LocalPaneTest, BothListsFollowChangesMadeByOtherPrograms)
{
    TFileListBox& files = *Form1->FileListBox1;
    TDirectoryListBox& folders = *Form1->DirectoryListBox1;
    const int alphaRow = int(pathRows().size());
    ASSERT_EQ(folders.textAt(alphaRow), QStringLiteral("alpha"));
    folders.setCurrentIndex(folders.model().index(alphaRow, 0));
    files.setSelected(0, true);  // a.txt

    local_.write("c.txt", "c");
    std::filesystem::remove(local_.path() / "b.txt");
    local_.mkdir("beta");
    expectSoon([&] { return shown(files); }, QStringList{"a.txt", "c.txt"});
    expectSoon([&] { return shown(folders).mid(alphaRow); }, QStringList{"alpha", "beta", "zeta"});
    EXPECT_EQ(files.selectedRows(), std::vector<int>{0});
    EXPECT_EQ(folders.currentRow(), alphaRow);
    EXPECT_EQ(current(), here());

    std::filesystem::rename(local_.path() / "c.txt", local_.path() / "d.txt");
    std::filesystem::remove(local_.path() / "zeta");
    expectSoon([&] { return shown(files); }, QStringList{"a.txt", "d.txt"});
    expectSoon([&] { return shown(folders).mid(alphaRow); }, QStringList{"alpha", "beta"});
}

}  // namespace
}  // namespace tolvex::test
