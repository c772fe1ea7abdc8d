// Site passwords in a real Secret Service: the site list keeps only references, a password
// encrypted before moves into the store, and what the store lost is said and kept.
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/Unit5.h"
#include "tests/gui/support/SiteManagerFixture.h"

#include <QByteArray>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <cstdio>
#include <regex>

namespace tolvex::test {
namespace {

// Asked of the store by another client, so the password is proven to be there and not in
// some file of our own.
std::string secretTool(const std::string& action, const std::string& reference)
{
    // Error output is dropped, so a failed call shows itself only as an empty result.
    const std::string command = "secret-tool " + action + " server tolvex user '" + reference + "' 2>/dev/null";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        // The count from fread is passed on to append because the buffer is not zero-terminated; a
        // count of 0, at the end or on an error, stops the loop.
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// The store holds passwords as base64, which is decoded here. Nothing printed by the tool becomes
// nullopt, so a missing entry and one with an empty value look the same.
std::optional<std::string> inStore(const std::string& reference)
{
    const std::string base64 = secretTool("lookup", reference);
    if (base64.empty())
        return std::nullopt;
    return QByteArray::fromBase64(QByteArray::fromStdString(base64)).toStdString();
}

// References come in the order of their lines in the file. A section without one adds nothing, so
// an index here equals the site's number only when every site has a reference, which is why the
// tests check the size or expect exact contents.
std::vector<std::string> referencesIn(const std::string& text)
{
    std::vector<std::string> references;
    for (const std::string& line : linesOf(text)) {
        // Searching backwards from position 0 can match only at the start of the line, which makes
        // this a prefix test. The prefix is 13 characters long, so the rest of the line is the
        // reference.
        if (line.rfind("Pass_keyring=", 0) == 0)
            references.push_back(line.substr(13));
    }
    return references;
}

// The file with every reference shown as "Pass_keyring=<password in the store>".
std::string withStoredPasswords(const std::string& text)
{
    std::string shown;
    // Lines without a reference pass through unchanged, so one comparison covers both the file's
    // layout and the store's contents. A reference the store does not know becomes
    // "Pass_keyring=<not in the store>".
    for (const std::string& line : linesOf(text)) {
        if (line.rfind("Pass_keyring=", 0) == 0)
            shown.append("Pass_keyring=<").append(inStore(line.substr(13)).value_or("not in the store")).append(">\n");
        else
            shown.append(line).append("\n");
    }
    return shown;
}

// The section expected for site n once withStoredPasswords has replaced its reference: no
// encrypted password, and the real one in angle brackets.
std::string stored(int n, const Site& s)
{
    return section(n, s, "", "<" + s.password + ">");
}

using SitePasswordsStoreTest = SiteManagerTest;

// Three sessions of the site manager add, edit and delete in turn, and after each one the file and
// the store are compared with what should be left.
TEST_F(SitePasswordsStoreTest, TheSiteListKeepsOnlyReferencesAndTheStoreFollowsEditsAndDeletions)
{
    showSiteManager([&] {
        enterInForm2(ann);
        click(Form5->BitBtn1);
        enterInForm2(bob);
        click(Form5->BitBtn1);
    });
    const std::string text = fileText();
    for (const Site& s : {ann, bob})
        EXPECT_EQ(text.find(s.password), std::string::npos) << s.password;
    EXPECT_EQ(withStoredPasswords(text), "[NumberOfItems]\nN=2\n\n" + stored(0, ann) + "\n" + stored(1, bob));
    const std::vector<std::string> references = referencesIn(text);
    ASSERT_EQ(references.size(), 2u);
    // Each site needs a reference of its own, otherwise deleting one site would take the other's
    // password with it.
    EXPECT_NE(references[0], references[1]);

    Site edited = bob;
    edited.password = "changed";
    showSiteManager([&] {
        ASSERT_EQ(Form5->RowCount(), 2);
        EXPECT_EQ(row(0), rowOf(ann));
        EXPECT_EQ(row(1), rowOf(bob));
        Form5->ListView1->selectRow(1);
        // The dialog's actions are set up before the click on BitBtn5 that opens it.
        prompts_->dialogActs([&](QDialog&) {
            Form2->PassTxt->setText(QStringLiteral("changed"));
            QTest::mouseClick(Form2->BitBtn1, Qt::LeftButton);
        });
        click(Form5->BitBtn5);
    });
    // The edit must replace the value under the existing reference: the references stay as they
    // were while the stored password becomes "changed".
    EXPECT_EQ(referencesIn(fileText()), references);
    EXPECT_EQ(withStoredPasswords(fileText()), "[NumberOfItems]\nN=2\n\n" + stored(0, ann) + "\n" + stored(1, edited));

    showSiteManager([&] {
        Form5->ListView1->selectRow(0);
        prompts_->answer();
        click(Form5->BitBtn2);
    });
    // The references read before the deletion are used, because the file no longer names the first
    // one.
    EXPECT_EQ(inStore(references[0]), std::nullopt);
    EXPECT_EQ(inStore(references[1]), "changed");
    EXPECT_EQ(referencesIn(fileText()).front(), references[1]);
    EXPECT_TRUE(prompts_->messages().isEmpty());
}

TEST_F(SitePasswordsStoreTest, EncryptedPasswordsMoveToTheStoreACopiedReferenceIsSplitAndALostOneIsSaidAndKept)
{
    // This session only serves to get a real reference, with cid's password stored under it, for
    // the file written by hand below.
    showSiteManager([&] {
        enterInForm2(cid);
        click(Form5->BitBtn1);
    });
    const std::string reference = referencesIn(fileText()).at(0);
    // Two sites encrypted where no store ran, one copied by hand with its reference, and one
    // whose password was removed from the store.
    Site copy = cid;
    copy.host = "copy.example";
    Site lost = ann;
    lost.host = "lost.example";
    lost.password = "";
    // Sites 0 and 1 carry encrypted passwords, 2 and 3 share one valid reference, and 4 names a
    // reference that was never stored.
    writeFile("[NumberOfItems]\nN=5\n\n" + section(0, ann, protect(ann.password)) + "\n" +
              section(1, bob, protect(bob.password)) + "\n" + section(2, cid, "", reference) + "\n" +
              section(3, copy, "", reference) + "\n" + section(4, lost, "", "gone"));
    showSiteManager([&] {
        ASSERT_EQ(Form5->RowCount(), 5);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(row(i), rowOf(std::vector<Site>{ann, bob, cid, copy, lost}[std::size_t(i)])) << i;
    });
    // The size is asserted first because front() needs a message to be there.
    ASSERT_EQ(prompts_->messages().size(), 1);
    const QString message = prompts_->messages().front();
    EXPECT_TRUE(message.contains(QStringLiteral("lost.example")) && message.contains(QStringLiteral("хранилище")))
        << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("copy.example"))) << message.toStdString();

    // The session above clicked nothing, so the moved passwords and the split reference come from
    // showing the site manager alone.
    const std::string text = fileText();
    // A reference new to a section comes after the keys the section had.
    EXPECT_EQ(withStoredPasswords(text), "[NumberOfItems]\nN=5\n\n" + section(0, ann, "") + "Pass_keyring=<" + ann.password +
                                             ">\n\n" + stored(1, bob) + "\n" +
                                             stored(2, cid) + "\n" + stored(3, copy) + "\n" + section(4, lost, "", "<not in the store>"));
    const std::vector<std::string> references = referencesIn(text);
    ASSERT_EQ(references.size(), 5u);
    // The first holder keeps the shared reference and the copy gets a new one, so the two can
    // later change apart. The lost reference stays in the file as it was.
    EXPECT_EQ(references[2], reference);
    EXPECT_NE(references[3], reference);
    EXPECT_EQ(references[4], "gone");
}

}  // namespace
}  // namespace tolvex::test
