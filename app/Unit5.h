#pragma once
// The site manager: the stored sites of tolvex.ini, entered and edited through the
// quick-connect dialog; the main window connects to the one chosen.
#include "app/StoredPasswords.h"
#include "engine/NMFtp.h"

#include <QDialog>

#include <array>
#include <optional>
#include <string>
#include <vector>

class QPushButton;
class QTableWidget;
class QWidget;

// A site as the file stores it: Host, RemoteDir, Host_port, User, Pass, Check, Proxy,
// Proxy_port, the reference of a password kept in the desktop's password store, Passive,
// Security and Plain_allowed.
using StoredSite = std::array<std::string, 12>;


class TForm5 : public QDialog {
    Q_OBJECT

public:
    explicit TForm5(QWidget* parent = nullptr);

    QTableWidget* ListView1 = nullptr;
    QWidget* Panel1 = nullptr;
    QPushButton* BitBtn4 = nullptr;
    QPushButton* BitBtn3 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn5 = nullptr;
    QPushButton* BitBtn2 = nullptr;

    // Shows the dialog modally: filled from the file before the user can act, saved when it
    // closes, whatever closed it. Errors of either step go to the error box and the showing
    // goes on.
    int ShowModal();

    void FormActivate();
    void FormDeactivate();
    void BitBtn1Click();
    void BitBtn5Click();
    void BitBtn2Click();
    void BitBtn4Click();
    void ListView1DblClick();

    // A row: the host as its caption and six sub-texts (remote folder, port, user, proxy
    // flag, proxy host, proxy port), each the bytes stored.
    int RowCount() const;
    int SelectedRow() const;
    std::string Caption(int row) const;
    std::string SubText(int row, int index) const;
    // Whether the site's data connections are passive; a site stored without the key is active.
    bool Passive(int row) const;
    // How the site's connection is encrypted; a site stored without the key is plain FTP.
    TFtpSecurity Security(int row) const;
    // Whether the user let the site go on unencrypted where the server refuses TLS, and keeps
    // that answer in the file at once: the list is closed while a site connects.
    bool PlainAllowed(int row) const;
    void RememberPlainAllowed(int row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fill();
    void appendRow();
    void setText(int row, int column, const std::string& bytes);
    void setTyped(int row, int column, const QString& typed);
    QString shown(int row, int column) const;
    std::string bytesAt(int row, int column) const;
    // Why the site's password could not be had, when it could not.
    std::optional<StoredPasswords::Unopened> appendSite(const StoredSite& site, StoredPasswords& passwords);
    void fromForm2(int row);
    // Sets a choice kept under one of the keys after the documented ones, unless the site
    // has no such key and the choice is what a site without it gets.
    void setChoice(int row, int role, const std::string& value, const std::string& current);

    // False while the file could not be read: saving then would drop its sites.
    bool filled_ = false;
    // The sites as the file held them when the list was filled.
    std::vector<StoredSite> read_;
};

extern TForm5* Form5;
