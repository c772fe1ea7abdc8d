#include "app/Unit5.h"

#include "app/Display.h"
#include "app/Fit.h"
#include "app/Icons.h"
#include "app/Placement.h"
#include "app/Prompts.h"
#include "app/StoredPasswords.h"
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "platform/ApplicationErrors.h"
#include "platform/Conversions.h"
#include "platform/IniFile.h"
#include "platform/UserFiles.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <unordered_set>

TForm5* Form5 = nullptr;

namespace {

constexpr int columnCount = 7;
// Where a row keeps a stored password that did not open, so that saving writes it back as
// it was instead of an empty one: a key restored later still opens it.
constexpr int unopenedRole = Qt::UserRole + 1;
// Where a cell keeps the bytes of its value: a value that is not UTF-8 is shown decoded but
// written back as it was read.
constexpr int bytesRole = Qt::UserRole + 2;
// The row's reference into the desktop's password store, and whether the store holds the
// row's password as it is, so an unchanged password is not written again.
constexpr int referenceRole = Qt::UserRole + 3;
constexpr int storeHoldsRole = Qt::UserRole + 4;
// The keys of a site section in the order they are written; the row's columns are these
// without "Pass", the password store's reference and the appended keys.
constexpr const char* siteKeys[] = {"Host",  "RemoteDir",  "Host_port",    "User",   "Pass",
                                    "Check", "Proxy",      "Proxy_port",   "Pass_keyring", "Passive", "Charset"};
constexpr std::size_t passKey = 4;
constexpr std::size_t referenceKey = 8;
constexpr std::size_t passiveKey = 9;
constexpr std::size_t charsetKey = 10;

// Keys that documented sites lack. The first cell keeps each value as stored, under its role: a
// site the file holds without the key is saved without it, and reads as absent says.
struct AppendedKey {
    std::size_t key;
    int role;
    const char* absent;
};
constexpr AppendedKey appendedKeys[] = {{passiveKey, Qt::UserRole + 5, "0"}, {charsetKey, Qt::UserRole + 6, "auto"}};

const AppendedKey& appendedKey(std::size_t key)
{
    return *std::find_if(std::begin(appendedKeys), std::end(appendedKeys), [key](const AppendedKey& k) { return k.key == key; });
}

StoredPasswords::Stored passwordOf(const StoredSite& site)
{
    return {site[passKey], site[referenceKey]};
}

std::size_t keyOfColumn(int column)
{
    return std::size_t(column) < passKey ? std::size_t(column) : std::size_t(column) + 1;
}

std::filesystem::path settingsFile()
{
    return platform::configFolder() / "tolvex.ini";
}

std::string section(int n)
{
    return std::string("Host_").append(std::to_string(n));
}

std::string bytesOf(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), std::size_t(utf8.size()));
}

// One past the highest site section in the file: a damaged count of a billion sites must not
// make a billion empty rows.
int storedSites(const platform::IniFile& ini)
{
    int sites = 0;
    for (const std::string& name : ini.ReadSections()) {
        const auto sameLetter = [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; };
        if (name.size() <= 5 || !std::equal(name.begin(), name.begin() + 5, "host_", sameLetter))
            continue;
        const std::string_view digits = std::string_view(name).substr(5);
        int n = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (error == std::errc() && end == digits.data() + digits.size() && std::to_string(n) == digits)
            sites = std::max(sites, n + 1);
    }
    return sites;
}

// The sites the file lists, each with its values as stored. A count that is no whole number
// raises the conversion error; one below zero or beyond the sections present (a damaged file,
// or one written by another program) stands for the sections present, so that no site is
// hidden and none is made up.
std::vector<StoredSite> readSites(const platform::IniFile& ini)
{
    const int present = storedSites(ini);
    int count = StrToInt(ini.ReadString("NumberOfItems", "N", "0"));
    if (count < 0 || count > present)
        count = present;
    std::vector<StoredSite> sites(static_cast<std::size_t>(count));
    for (int n = 0; n < count; ++n) {
        for (std::size_t k = 0; k < std::size(siteKeys); ++k)
            sites[std::size_t(n)][k] = ini.ReadString(section(n), siteKeys[k], "");
    }
    return sites;
}

// The sites of now that were not there before, in file order: what another program or a
// second window added while the list was open. A site saved again has a password protected
// anew, or moved into the password store, so a site not found as it was stored is compared
// with its password opened.
std::vector<StoredSite> addedSince(std::vector<StoredSite> before, std::vector<StoredSite> now, StoredPasswords& passwords)
{
    const auto opened = [&](StoredSite site) {
        site[passKey] = passwords.open(passwordOf(site)).value_or(site[passKey]);
        site[referenceKey].clear();
        return site;
    };
    std::vector<StoredSite> added;
    std::vector<StoredSite> unmatched;
    for (StoredSite& site : now) {
        if (const auto same = std::find(before.begin(), before.end(), site); same != before.end())
            before.erase(same);
        else
            unmatched.push_back(std::move(site));
    }
    std::vector<StoredSite> known;
    for (const StoredSite& site : before)
        known.push_back(opened(site));
    for (StoredSite& site : unmatched) {
        const auto same = std::find(known.begin(), known.end(), opened(site));
        if (same != known.end())
            known.erase(same);
        else
            added.push_back(std::move(site));
    }
    return added;
}

void tellTightened(const StoredPasswords& passwords)
{
    for (const platform::ProtectedValues::Tightened& t : passwords.tightened()) {
        prompts().message(TForm5::tr("%1 был доступен другим пользователям (права %2); права исправлены на %3.")
                              .arg(QString::fromStdString(t.path.string()))
                              .arg(t.was, 4, 8, QLatin1Char('0'))
                              .arg(t.now, 4, 8, QLatin1Char('0')));
    }
}

QPushButton* button(QWidget* parent, const char* name, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

void noRowSelected()
{
    prompts().message(TForm5::tr("Нет выделенной строки"));
}

}  // namespace

TForm5::TForm5(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(tr("Сайт менеджер"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    ListView1 = new QTableWidget(0, columnCount, this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setAccessibleName(tr("Сайты"));
    ListView1->setHorizontalHeaderLabels(
        {tr("Сервер"), tr("Директория"), tr("Порт"), tr("Пользователь"),
         QString(), tr("Прокси"), tr("Порт")});
    ListView1->horizontalHeaderItem(4)->setData(Qt::AccessibleTextRole, tr("Использовать прокси"));
    ListView1->horizontalHeaderItem(6)->setData(Qt::AccessibleTextRole, tr("Порт прокси"));
    ListView1->verticalHeader()->hide();
    ListView1->setShowGrid(true);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setMouseTracking(false);
    ListView1->setWordWrap(false);
    // Tab leaves the list for the buttons instead of walking its cells.
    ListView1->setTabKeyNavigation(false);
    ListView1->viewport()->installEventFilter(this);
    outer->addWidget(ListView1, 1);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* row = new QHBoxLayout(Panel1);
    row->setContentsMargins(6, 6, 6, 6);
    BitBtn4 = button(Panel1, "BitBtn4", tr("Верно"));
    BitBtn4->setIcon(themedIcon("dialog-ok", QStyle::SP_DialogOkButton));
    BitBtn4->setDefault(true);
    BitBtn3 = button(Panel1, "BitBtn3", tr("Отменить"));
    BitBtn3->setIcon(themedIcon("dialog-cancel", QStyle::SP_DialogCancelButton));
    BitBtn1 = button(Panel1, "BitBtn1", tr("Новый адрес"));
    BitBtn5 = button(Panel1, "BitBtn5", tr("Редактировать"));
    BitBtn2 = button(Panel1, "BitBtn2", tr("Удалить"));
    QWidget* order[] = {ListView1, BitBtn4, BitBtn3, BitBtn1, BitBtn5, BitBtn2};
    for (std::size_t i = 1; i < std::size(order); ++i) {
        row->addWidget(order[i]);
        setTabOrder(order[i - 1], order[i]);
    }
    row->addStretch(1);
    Panel1->setFixedHeight(std::max(41, row->sizeHint().height()));  // taller buttons at a larger font
    outer->addWidget(Panel1);

    // Columns as wide as their captions and sites need; the server takes the rest.
    fitColumns(*ListView1, *ListView1->horizontalHeader(), {100, 100, 35, 60, 15, 95, 40}, 0);
    growToFit(*this, QSize(std::max(458, columnsWidth(*ListView1, *ListView1->horizontalHeader())), 319));
    centreOnScreen(*this);

    connect(BitBtn4, &QPushButton::clicked, this, &TForm5::BitBtn4Click);
    connect(BitBtn3, &QPushButton::clicked, this, &QDialog::reject);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm5::BitBtn1Click);
    connect(BitBtn5, &QPushButton::clicked, this, &TForm5::BitBtn5Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TForm5::BitBtn2Click);
}

bool TForm5::eventFilter(QObject* watched, QEvent* event)
{
    // A double-click anywhere in the list, also below its last row.
    if (watched == ListView1->viewport() && event->type() == QEvent::MouseButtonDblClick)
        ListView1DblClick();
    return QDialog::eventFilter(watched, event);
}

int TForm5::ShowModal()
{
    try {
        FormActivate();
    } catch (const std::exception& e) {
        platform::showException(e);
    }
    const int result = prompts().showModal(*this);
    try {
        FormDeactivate();
    } catch (const std::exception& e) {
        platform::showException(e);
    }
    return result;
}

int TForm5::RowCount() const
{
    return ListView1->rowCount();
}

int TForm5::SelectedRow() const
{
    const QModelIndexList rows = ListView1->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

std::string TForm5::Caption(int row) const
{
    return SubText(row, -1);
}

std::string TForm5::SubText(int row, int index) const
{
    return bytesAt(row, index + 1);
}

bool TForm5::Passive(int row) const
{
    return appended(row, passiveKey) == "1";
}

platform::Charset TForm5::Charset(int row) const
{
    return platform::charsetNamed(appended(row, charsetKey)).value_or(platform::Charset::automatic);
}

std::string TForm5::appended(int row, std::size_t key) const
{
    const AppendedKey& k = appendedKey(key);
    const QVariant stored = ListView1->item(row, 0)->data(k.role);
    return stored.isValid() ? stored.toByteArray().toStdString() : k.absent;
}

void TForm5::setAppended(int row, std::size_t key, const std::string& value)
{
    // Left as a site without the key reads, it stays without it.
    const AppendedKey& k = appendedKey(key);
    QTableWidgetItem* first = ListView1->item(row, 0);
    if (value != appended(row, key) || first->data(k.role).isValid())
        first->setData(k.role, QByteArray::fromStdString(value));
}

std::string TForm5::bytesAt(int row, int column) const
{
    return ListView1->item(row, column)->data(bytesRole).toByteArray().toStdString();
}

void TForm5::setText(int row, int column, const std::string& bytes)
{
    QTableWidgetItem* item = ListView1->item(row, column);
    item->setData(bytesRole, QByteArray(bytes.data(), qsizetype(bytes.size())));
    item->setText(displayText(bytes));
}

void TForm5::setTyped(int row, int column, const QString& typed)
{
    // A field left as it was shown keeps the bytes it was read with.
    if (typed != ListView1->item(row, column)->text())
        setText(row, column, bytesOf(typed));
}

QString TForm5::shown(int row, int column) const
{
    return ListView1->item(row, column)->text();
}

std::optional<StoredPasswords::Unopened> TForm5::appendSite(const StoredSite& site, StoredPasswords& passwords)
{
    const int n = RowCount();
    appendRow();
    for (int c = 0; c < columnCount; ++c)
        setText(n, c, site[keyOfColumn(c)]);
    QTableWidgetItem* first = ListView1->item(n, 0);
    const std::string& reference = site[referenceKey];
    first->setData(referenceRole, QByteArray(reference.data(), qsizetype(reference.size())));
    StoredPasswords::Unopened why{};
    const std::optional<std::string> password = passwords.open(passwordOf(site), &why);
    for (const AppendedKey& k : appendedKeys)
        if (!site[k.key].empty())
            first->setData(k.role, QByteArray::fromStdString(site[k.key]));
    Form1->SitePasswords.push_back(password.value_or(""));
    first->setData(storeHoldsRole, password && passwords.inStore(reference));
    if (password)
        return std::nullopt;
    const std::string& stored = site[passKey];
    first->setData(unopenedRole, QByteArray(stored.data(), qsizetype(stored.size())));
    return why;
}

void TForm5::appendRow()
{
    const int row = ListView1->rowCount();
    ListView1->insertRow(row);
    for (int c = 0; c < columnCount; ++c)
        ListView1->setItem(row, c, new QTableWidgetItem);
}

void TForm5::FormActivate()
{
    filled_ = false;
    for (QPushButton* edits : {BitBtn1, BitBtn5, BitBtn2})
        edits->setEnabled(false);
    ListView1->setRowCount(0);
    Form1->SitePasswords.clear();

    read_ = readSites(platform::IniFile(settingsFile()));
    StoredPasswords passwords;
    QStringList undecrypted;
    QStringList notInStore;
    for (const StoredSite& site : read_) {
        if (const auto why = appendSite(site, passwords))
            (*why == StoredPasswords::Unopened::NotInStore ? notInStore : undecrypted).append(shown(RowCount() - 1, 0));
    }
    filled_ = true;
    for (QPushButton* edits : {BitBtn1, BitBtn5, BitBtn2})
        edits->setEnabled(true);
    tellTightened(passwords);
    if (!undecrypted.isEmpty()) {
        prompts().message(tr("Не удалось расшифровать сохранённый пароль: %1. Введите его заново кнопкой «Редактировать».")
                              .arg(undecrypted.join(QStringLiteral(", "))));
    }
    if (!notInStore.isEmpty()) {
        prompts().message(tr("Пароль не найден в хранилище паролей рабочего стола (оно не запущено или пароль удалён из него): %1. "
                             "Запустите хранилище или введите пароль заново кнопкой «Редактировать».")
                              .arg(notInStore.join(QStringLiteral(", "))));
    }
}

void TForm5::FormDeactivate()
{
    if (!filled_)
        return;
    platform::IniFile ini(settingsFile());
    StoredPasswords passwords;
    // Sites another program or a second window stored while this list was open are kept
    // beside the user's own instead of being overwritten.
    QStringList merged;
    for (const StoredSite& site : addedSince(read_, readSites(ini), passwords)) {
        appendSite(site, passwords);
        merged.append(shown(RowCount() - 1, 0));
    }
    // Every password is stored and every value set before the file is written once, so a
    // missing key or a value that cannot be stored leaves the file as it was.
    ini.SetString("NumberOfItems", "N", std::to_string(RowCount()));
    std::unordered_set<std::string> references;
    for (int n = 0; n < RowCount(); ++n) {
        const QTableWidgetItem* first = ListView1->item(n, 0);
        const QVariant unopened = first->data(unopenedRole);
        const std::string& password = Form1->SitePasswords[std::size_t(n)];
        std::string reference = first->data(referenceRole).toByteArray().toStdString();
        bool storeHolds = first->data(storeHoldsRole).toBool();
        // A site copied with its reference gets one of its own, or editing one would change both.
        if (!reference.empty() && references.count(reference)) {
            reference = StoredPasswords::newReference();
            storeHolds = false;
        }
        const StoredPasswords::Stored stored = password.empty() && unopened.isValid()
                                                   ? StoredPasswords::Stored{unopened.toByteArray().toStdString(), reference}
                                                   : passwords.keep(password, reference, storeHolds);
        references.insert(stored.reference);
        const std::string s = section(n);
        for (int c = 0; c < columnCount; ++c) {
            if (keyOfColumn(c) == passKey + 1)
                ini.SetString(s, siteKeys[passKey], stored.pass);
            ini.SetString(s, siteKeys[keyOfColumn(c)], bytesAt(n, c));
        }
        // Written also when empty where the section had one, which may be a deleted site's.
        if (!stored.reference.empty() || !ini.ReadString(s, siteKeys[referenceKey], "").empty())
            ini.SetString(s, siteKeys[referenceKey], stored.reference);
        // A section that held another site keeps no setting of that site's.
        for (const AppendedKey& k : appendedKeys)
            if (first->data(k.role).isValid() || !ini.ReadString(s, siteKeys[k.key], "").empty())
                ini.SetString(s, siteKeys[k.key], appended(n, k.key));
    }
    ini.UpdateFile();
    // Only once the file no longer names them: the passwords of deleted sites.
    for (const StoredSite& site : read_) {
        if (!site[referenceKey].empty() && !references.count(site[referenceKey]))
            passwords.forget(site[referenceKey]);
    }
    tellTightened(passwords);
    if (!merged.isEmpty()) {
        prompts().message(tr("Пока список был открыт, другая программа добавила или изменила сайты: %1. Они сохранены вместе с вашими.")
                              .arg(merged.join(QStringLiteral(", "))));
    }
}

void TForm5::fromForm2(int row)
{
    setTyped(row, 0, Form2->HostTxt->text());
    setTyped(row, 1, Form2->RemoteDir->text());
    setTyped(row, 2, Form2->PortTxt->text());
    setTyped(row, 3, Form2->UserTxt->text());
    Form1->SitePasswords[std::size_t(row)] = bytesOf(Form2->PassTxt->text());
    ListView1->item(row, 0)->setData(unopenedRole, QVariant());
    ListView1->item(row, 0)->setData(storeHoldsRole, false);
    setText(row, 4, Form2->CheckBox1->isChecked() ? "1" : "0");
    setTyped(row, 5, Form2->ProxyTxt->text());
    setTyped(row, 6, Form2->PPortTxt->text());
    setAppended(row, passiveKey, Form2->PassiveBox->isChecked() ? "1" : "0");
    setAppended(row, charsetKey, platform::charsetName(Form2->Charset()));
}

void TForm5::BitBtn1Click()
{
    Form2->ResetFields();
    if (prompts().showModal(*Form2) == QDialog::Rejected)
        return;
    appendRow();
    Form1->SitePasswords.emplace_back();
    fromForm2(RowCount() - 1);
}

void TForm5::BitBtn5Click()
{
    const int i = SelectedRow();
    if (i < 0)
        return noRowSelected();
    Form2->HostTxt->setText(shown(i, 0));
    Form2->RemoteDir->setText(shown(i, 1));
    Form2->PortTxt->setText(shown(i, 2));
    Form2->UserTxt->setText(shown(i, 3));
    Form2->PassTxt->setText(QString::fromStdString(Form1->SitePasswords[std::size_t(i)]));
    Form2->CheckBox1->setChecked(SubText(i, 3) == "1");
    Form2->ProxyTxt->setText(shown(i, 5));
    Form2->PPortTxt->setText(shown(i, 6));
    Form2->PassiveBox->setChecked(Passive(i));
    Form2->SetCharset(Charset(i));
    if (prompts().showModal(*Form2) == QDialog::Rejected)
        return;
    fromForm2(i);
}

void TForm5::BitBtn2Click()
{
    const int i = SelectedRow();
    if (i < 0)
        return noRowSelected();
    if (!prompts().confirm(tr("Удалить %1?").arg(shown(i, 0))))
        return;
    Form1->SitePasswords.erase(Form1->SitePasswords.begin() + i);
    ListView1->removeRow(i);
}

void TForm5::BitBtn4Click()
{
    if (SelectedRow() < 0)
        return noRowSelected();
    accept();
}

void TForm5::ListView1DblClick()
{
    BitBtn4Click();
}
