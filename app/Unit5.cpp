#include "app/Unit5.h"

#include "app/Display.h"
#include "app/Fit.h"
#include "app/Icons.h"
#include "app/Placement.h"
#include "app/Prompts.h"
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "platform/ApplicationErrors.h"
#include "platform/Conversions.h"
#include "platform/IniFile.h"
#include "platform/ProtectedValue.h"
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

TForm5* Form5 = nullptr;

namespace {

constexpr int columnCount = 7;
// Where a row keeps a stored password that did not open, so that saving writes it back as
// it was instead of an empty one: a key restored later still opens it.
constexpr int unopenedRole = Qt::UserRole + 1;
// Where a cell keeps the bytes of its value: a value that is not UTF-8 is shown decoded but
// written back as it was read.
constexpr int bytesRole = Qt::UserRole + 2;
// Where the first cell keeps the site's Passive value as stored: a site the file holds
// without one is saved without one.
constexpr int passiveRole = Qt::UserRole + 3;

// The keys of a site section in the order they are written; the row's columns are these
// without "Pass".
constexpr const char* siteKeys[] = {"Host", "RemoteDir", "Host_port", "User", "Pass", "Check", "Proxy", "Proxy_port", "Passive"};
constexpr std::size_t passKey = 4;
constexpr std::size_t passiveKey = 8;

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
// anew, so passwords are compared opened.
std::vector<StoredSite> addedSince(const std::vector<StoredSite>& before, std::vector<StoredSite> now,
                                   platform::ProtectedValues& passwords)
{
    const auto opened = [&](StoredSite site) {
        site[passKey] = passwords.unprotect(site[passKey]).value_or(site[passKey]);
        return site;
    };
    std::vector<StoredSite> known;
    for (const StoredSite& site : before)
        known.push_back(opened(site));
    std::vector<StoredSite> added;
    for (StoredSite& site : now) {
        const auto same = std::find(known.begin(), known.end(), opened(site));
        if (same != known.end())
            known.erase(same);
        else
            added.push_back(std::move(site));
    }
    return added;
}

void tellTightened(const platform::ProtectedValues& passwords)
{
    for (const platform::ProtectedValues::Tightened& t : passwords.tightened()) {
        prompts().message(QStringLiteral("%1 был доступен другим пользователям (права %2); права исправлены на %3.")
                              .arg(QString::fromStdString(t.path.string()))
                              .arg(t.was, 4, 8, QLatin1Char('0'))
                              .arg(t.now, 4, 8, QLatin1Char('0')));
    }
}

QPushButton* button(QWidget* parent, const char* name, const char* caption)
{
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

void noRowSelected()
{
    prompts().message(QStringLiteral("Нет выделенной строки"));
}

}  // namespace

TForm5::TForm5(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(QStringLiteral("Сайт менеджер"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    ListView1 = new QTableWidget(0, columnCount, this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setAccessibleName(QStringLiteral("Сайты"));
    ListView1->setHorizontalHeaderLabels(
        {QStringLiteral("Сервер"), QStringLiteral("Директория"), QStringLiteral("Порт"), QStringLiteral("Пользователь"),
         QString(), QStringLiteral("Прокси"), QStringLiteral("Порт")});
    ListView1->horizontalHeaderItem(4)->setData(Qt::AccessibleTextRole, QStringLiteral("Использовать прокси"));
    ListView1->horizontalHeaderItem(6)->setData(Qt::AccessibleTextRole, QStringLiteral("Порт прокси"));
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
    BitBtn4 = button(Panel1, "BitBtn4", "Верно");
    BitBtn4->setIcon(themedIcon("dialog-ok", QStyle::SP_DialogOkButton));
    BitBtn4->setDefault(true);
    BitBtn3 = button(Panel1, "BitBtn3", "Отменить");
    BitBtn3->setIcon(themedIcon("dialog-cancel", QStyle::SP_DialogCancelButton));
    BitBtn1 = button(Panel1, "BitBtn1", "Новый адрес");
    BitBtn5 = button(Panel1, "BitBtn5", "Редактировать");
    BitBtn2 = button(Panel1, "BitBtn2", "Удалить");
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
    return ListView1->item(row, 0)->data(passiveRole).toByteArray() == "1";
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

void TForm5::appendSite(const StoredSite& site, platform::ProtectedValues& passwords)
{
    const int n = RowCount();
    appendRow();
    for (int c = 0; c < columnCount; ++c)
        setText(n, c, site[keyOfColumn(c)]);
    if (!site[passiveKey].empty())
        ListView1->item(n, 0)->setData(passiveRole, QByteArray::fromStdString(site[passiveKey]));
    const std::string& stored = site[passKey];
    const std::optional<std::string> password = passwords.unprotect(stored);
    Form1->SitePasswords.push_back(password.value_or(""));
    if (!password)
        ListView1->item(n, 0)->setData(unopenedRole, QByteArray(stored.data(), qsizetype(stored.size())));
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
    platform::ProtectedValues passwords(platform::ProtectedValues::defaultKeyFile());
    QStringList unopened;
    for (const StoredSite& site : read_) {
        appendSite(site, passwords);
        if (ListView1->item(RowCount() - 1, 0)->data(unopenedRole).isValid())
            unopened.append(shown(RowCount() - 1, 0));
    }
    filled_ = true;
    for (QPushButton* edits : {BitBtn1, BitBtn5, BitBtn2})
        edits->setEnabled(true);
    tellTightened(passwords);
    if (!unopened.isEmpty()) {
        prompts().message(QStringLiteral("Не удалось расшифровать сохранённый пароль: %1. Введите его заново кнопкой «Редактировать».")
                              .arg(unopened.join(QStringLiteral(", "))));
    }
}

void TForm5::FormDeactivate()
{
    if (!filled_)
        return;
    platform::IniFile ini(settingsFile());
    platform::ProtectedValues passwords(platform::ProtectedValues::defaultKeyFile());
    // Sites another program or a second window stored while this list was open are kept
    // beside the user's own instead of being overwritten.
    QStringList merged;
    for (const StoredSite& site : addedSince(read_, readSites(ini), passwords)) {
        appendSite(site, passwords);
        merged.append(shown(RowCount() - 1, 0));
    }
    // Every password is protected and every value set before the file is written once, so a
    // missing key or a value that cannot be stored leaves the file as it was.
    ini.SetString("NumberOfItems", "N", std::to_string(RowCount()));
    for (int n = 0; n < RowCount(); ++n) {
        const QVariant unopened = ListView1->item(n, 0)->data(unopenedRole);
        const std::string& password = Form1->SitePasswords[std::size_t(n)];
        const std::string s = section(n);
        for (int c = 0; c < columnCount; ++c) {
            if (keyOfColumn(c) == passKey + 1) {
                const bool keepStored = password.empty() && unopened.isValid();
                ini.SetString(s, siteKeys[passKey], keepStored ? unopened.toByteArray().toStdString() : passwords.protect(password));
            }
            ini.SetString(s, siteKeys[keyOfColumn(c)], bytesAt(n, c));
        }
        // A section that held another site keeps no mode of that site's.
        const QVariant passive = ListView1->item(n, 0)->data(passiveRole);
        if (passive.isValid() || !ini.ReadString(s, siteKeys[passiveKey], "").empty())
            ini.SetString(s, siteKeys[passiveKey], passive.isValid() ? passive.toByteArray().toStdString() : "0");
    }
    ini.UpdateFile();
    tellTightened(passwords);
    if (!merged.isEmpty()) {
        prompts().message(QStringLiteral("Пока список был открыт, другая программа добавила или изменила сайты: %1. Они сохранены вместе с вашими.")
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
    setText(row, 4, Form2->CheckBox1->isChecked() ? "1" : "0");
    setTyped(row, 5, Form2->ProxyTxt->text());
    setTyped(row, 6, Form2->PPortTxt->text());
    // A site stored without the key is active; left active it stays without it.
    if (Form2->PassiveBox->isChecked() != Passive(row) || ListView1->item(row, 0)->data(passiveRole).isValid())
        ListView1->item(row, 0)->setData(passiveRole, QByteArray(Form2->PassiveBox->isChecked() ? "1" : "0"));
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
    if (prompts().showModal(*Form2) == QDialog::Rejected)
        return;
    fromForm2(i);
}

void TForm5::BitBtn2Click()
{
    const int i = SelectedRow();
    if (i < 0)
        return noRowSelected();
    if (!prompts().confirm(QStringLiteral("Удалить %1?").arg(shown(i, 0))))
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
