#pragma once
// The site manager's tests: sites to store, the settings file read and written as bytes, and
// the dialog shown and filled the way a user does it.
#include "tests/gui/support/GuiTest.h"

#include <QDialog>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QPushButton;

namespace tolvex::test {

using Lines = std::vector<std::string>;

struct Site {
    // passive or security empty: a site stored before the key existed.
    std::string host, folder, port, user, password, check, proxy, proxyPort, passive, security;
};

extern const Site ann;
extern const Site bob;
extern const Site cid;

std::filesystem::path iniFile();
std::string fileText();
void writeFile(const std::string& text);
Lines linesOf(const std::string& text);

std::optional<std::string> opened(const std::string& stored);
std::string protect(const std::string& plain);
// The file with every protected Pass shown as "Pass=<password>": the password must open, and
// the file itself must not hold it. An empty Pass (the password is in the store) stays.
std::string withPasswordsOpened(const std::string& text);

// A site section as the documented layout writes it, with pass as its Pass value, then the
// password store's reference where there is one, then Passive and Security where the site has them.
std::string section(int n, const Site& s, const std::string& pass, const std::string& reference = {});

class SiteManagerTest : public GuiTest {
protected:
    SiteManagerTest();

    // Shows the site manager the way the main window does and lets act work in it; the
    // dialog is closed with Cancel unless act closed it.
    int showSiteManager(const std::function<void()>& act);
    // The next quick-connect dialog gets the site's fields and is closed with OK.
    void enterInForm2(const Site& s);

    static void click(QPushButton* button);
    // The row's caption, its six sub-texts and its password.
    static Lines row(int i);
    static Lines rowOf(const Site& s);
};

}  // namespace tolvex::test
