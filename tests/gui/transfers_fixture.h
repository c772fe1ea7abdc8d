#pragma once
// What the transfer tests share: the window logged in to the scripted server, the script of one
// file moving either way, selections in the panes, and the overwrite prompt answered by its buttons.
#include "app/Unit1.h"
#include "app/Unit3.h"
#include "app/controls/TFileListBox.h"
#include "app/controls/TListBox.h"
#include "app/controls/TListView.h"
#include "tests/gui/support/Session.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Failures show texts as texts.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace tolvex::test {

using Lines = std::vector<std::string>;

inline std::string fileLine(const std::string& name, std::int64_t size)
{
    return "-rw-r--r--   1 ftp  ftp  " + std::to_string(size) + " Jan   1 10:00 " + name + "\r\n";
}

inline std::string folderLine(const std::string& name) { return FolderLine + name + "\r\n"; }

// The answers of the overwrite prompt, by the button that gives them; CloseBox closes it.
enum class Press { Overwrite, Continue, Skip, OverwriteIfNewer, CloseBox };

class TransferTest : public SessionTest {
protected:
    // Logged in; the first listing is listing.
    void connected(const std::string& listing)
    {
        login();
        this->listing(listing, true);
    }

    void start()
    {
        server.start();
        quickConnect();
        ASSERT_EQ(status(), QStringLiteral("List success"));
    }

    // A download of name, bytes sent and their size announced (or not), from restAt when
    // given; then the listing that follows it.
    ScriptedFtpServer& retr(const std::string& name, const std::string& bytes, const std::string& relisting,
                            std::optional<std::int64_t> restAt = std::nullopt, bool announced = true)
    {
        server.expectAny().send("200 PORT ok\r\n");
        if (restAt)
            server.expect("REST " + std::to_string(*restAt)).send("350 Restarting\r\n");
        server.expect("RETR " + name)
            .send(announced ? "150 Opening BINARY mode data connection for " + name + " (" +
                                  std::to_string(bytes.size()) + " bytes)\r\n"
                            : std::string("150 Opening data connection\r\n"))
            .connectData()
            .sendData(bytes)
            .closeData()
            .send("226 Transfer complete\r\n");
        return listing(relisting);
    }

    // A download of name, a gigabyte announced, that goes on until the client gives it up.
    ScriptedFtpServer& retrUntilAborted(const std::string& name)
    {
        return server.expectAny()
            .send("200 PORT ok\r\n")
            .expect("RETR " + name)
            .send("150 Opening BINARY mode data connection for " + name + " (1000000000 bytes)\r\n")
            .connectData()
            .sendDataUntilClosed(std::string(16384, 'x'))
            .expect("ABOR")
            .send("426 Transfer aborted\r\n226 ABOR ok\r\n");
    }

    // An upload of name, from restAt when given; then the listing that follows it.
    ScriptedFtpServer& stor(const std::string& name, const std::string& relisting,
                            std::optional<std::int64_t> restAt = std::nullopt)
    {
        server.expectAny().send("200 PORT ok\r\n");
        if (restAt)
            server.expect("REST " + std::to_string(*restAt)).send("350 Restarting\r\n");
        server.expect("STOR " + name).send("150 Ok to send data\r\n").connectData().receiveData().send(
            "226 Transfer complete\r\n");
        return listing(relisting);
    }

    template <typename List>
    static void select(List& list, const Lines& names)
    {
        for (int row = 0; row < list.count(); ++row)
            list.setSelected(row, std::find(names.begin(), names.end(), list.nameAt(row)) != names.end());
    }

    // The overwrite prompt answered as a user answers it, for the rest of the batch too when
    // forTheRest; its texts are kept in overwriteTexts.
    void answer(Press press, bool forTheRest = false)
    {
        prompts_->dialogActs([this, press, forTheRest](QDialog& d) {
            auto& form = static_cast<TForm3&>(d);
            overwriteTexts.append(form.Label1->text());
            keptBefore.push_back(form.CheckBox1->isChecked());
            form.CheckBox1->setChecked(forTheRest);
            switch (press) {
            case Press::Overwrite:
                form.Button1->click();
                break;
            case Press::Continue:
                form.Button2->click();
                break;
            case Press::Skip:
                form.Button3->click();
                break;
            case Press::OverwriteIfNewer:
                form.Button4->click();
                break;
            case Press::CloseBox:
                form.close();
                break;
            }
        });
    }

    QStringList confirmations() const
    {
        QStringList texts;
        for (const Asked& a : prompts_->asked())
            if (a.kind == Asked::Confirm)
                texts.append(a.text);
        return texts;
    }

    static Lines pending()
    {
        Lines names;
        for (int row = 0; row < Form1->ListBox3->count(); ++row)
            names.push_back(Form1->ListBox3->nameAt(row));
        return names;
    }

    // Commands after login and the first listing, "PORT *" for any PORT.
    Lines sentAfterFirstListing() const
    {
        Lines sent = sentAfterLogin();
        const auto list = std::find(sent.begin(), sent.end(), "LIST");
        sent.erase(sent.begin(), list == sent.end() ? sent.end() : list + 1);
        return sent;
    }

    QStringList overwriteTexts;
    std::vector<bool> keptBefore;  // whether the box was checked already as each prompt came up
};

}  // namespace tolvex::test
