#pragma once
// The site manager: the stored sites of tolvex.ini, entered and edited through the
// quick-connect dialog; the main window connects to the one chosen.
#include "app/StoredPasswords.h"
#include "platform/Charset.h"

#include <QDialog>

#include <array>
#include <optional>
#include <string>
#include <vector>

class QPushButton;
class QTableWidget;
class QWidget;

// A site as the file stores it: Host, RemoteDir, Host_port, User, Pass, Check, Proxy,
// Proxy_port, the reference of a password kept in the desktop's password store, Passive and
// Charset.
using StoredSite = std::array<std::string, 11>;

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
    // The set of the site's names; a site stored without the key, or with one not known, is Авто.
    platform::Charset Charset(int row) const;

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
    // A key appended after the documented ones: its value as the row holds it, and a change.
    std::string appended(int row, std::size_t key) const;
    void setAppended(int row, std::size_t key, const std::string& value);

    // False while the file could not be read: saving then would drop its sites.
    bool filled_ = false;
    // The sites as the file held them when the list was filled.
    std::vector<StoredSite> read_;
};

extern TForm5* Form5;
