/*
 * Shows the program's name, version and links together with memory figures that are read again at
 * each showing. showEvent calls FormShow, which parses the meminfo file through readMemoryStatus
 * and writes both figures into their labels. The links are plain labels, and the dialog's event
 * filter turns clicks and keys on them into calls that open the address.
 */
#include "app/Unit4.h"

#include "app/Fit.h"
#include "app/Icons.h"
#include "app/Named.h"
#include "app/Placement.h"

#include <QDesktopServices>
#include <QFile>
#include <QFrame>
#include <QKeyEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QUrl>

TForm4* Form4 = nullptr;

// Takes the first two words of each line as name and number of kibibytes: "MemTotal: 2048 kB"
// gives 2097152 bytes. A file that cannot be opened gives zeros.
MemoryStatus readMemoryStatus(const QString& meminfoPath)
{
    MemoryStatus status;
    unsigned long long free = 0;
    // A flag of its own, because a stated 0 is a real reading and must not be replaced by the free
    // memory.
    bool availableGiven = false;
    QFile file(meminfoPath);
    if (!file.open(QIODevice::ReadOnly))
        return status;
    // /proc gives its files the size 0, so the end is where reading stops, not where the size says.
    const QByteArray text = file.readAll();
    for (const QByteArray& line : text.split('\n')) {
        // simplified() shrinks the padding between name and number to one space; without it split
        // would put empty words between them.
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() < 2)
            continue;
        const unsigned long long bytes = words[1].toULongLong() * 1024;
        if (words[0] == "MemTotal:") {
            status.total = bytes;
        } else if (words[0] == "MemAvailable:") {
            status.available = bytes;
            availableGiven = true;
        } else if (words[0] == "MemFree:") {
            free = bytes;
        }
    }
    // Kernels before 3.14 give no estimate of the available memory; the free memory comes closest.
    if (!availableGiven)
        status.available = free;
    return status;
}

namespace {

QLabel* text(QWidget* parent, const char* name, const QString& caption)
{
    auto* label = new QLabel(caption, parent);
    named(label, name);
    return label;
}

// Only looks like a link: the label opens nothing itself and needs the event filter installed by
// the constructor. The focus policy lets Tab reach it.
QLabel* link(QWidget* parent, const char* name, const QString& caption)
{
    QLabel* label = text(parent, name, caption);
    label->setStyleSheet(QStringLiteral("color: palette(link); text-decoration: underline;"));
    label->setCursor(Qt::PointingHandCursor);
    label->setFocusPolicy(Qt::StrongFocus);
    label->setAccessibleName(caption);
    return label;
}

}  // namespace

TForm4::TForm4(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("TOLVEX"));
    auto* grid = new QGridLayout(this);
    ProgramIcon = text(this, "ProgramIcon", QString());
    ProgramIcon->setFixedSize(32, 32);
    ProgramIcon->setPixmap(programIcon().pixmap(32, 32));
    ProductName = text(this, "ProductName", QStringLiteral("TOLVEX"));
    // TOLVEX_VERSION must be a string literal, as QStringLiteral accepts nothing else.
    Version = text(this, "Version", tr("Версия %1").arg(QStringLiteral(TOLVEX_VERSION)));
    Label6 = text(this, "Label6", QStringLiteral("e-mail:"));
    // The caption is fixed here, while a click reads EMail anew; a later change to EMail alters
    // the target but not the text shown.
    Label5 = link(this, "Label5", EMail);
    Label7 = text(this, "Label7", QStringLiteral("WWW:"));
    Label8 = link(this, "Label8", Web);
    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Label3 = text(this, "Label3", tr("Свободной физической памяти:"));
    PhysMem = text(this, "PhysMem", QStringLiteral("0"));
    Label4 = text(this, "Label4", tr("Используемой памяти:"));
    FreeRes = text(this, "FreeRes", QStringLiteral("0"));
    BitBtn1 = new QPushButton(themedIcon("dialog-ok", QStyle::SP_DialogOkButton), tr("Верно"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);

    grid->addWidget(ProgramIcon, 0, 0, 2, 1);
    grid->addWidget(ProductName, 0, 1);
    grid->addWidget(Version, 1, 1);
    grid->addWidget(Label6, 2, 0);
    grid->addWidget(Label5, 2, 1);
    grid->addWidget(Label7, 3, 0);
    grid->addWidget(Label8, 3, 1);
    grid->addWidget(Bevel1, 4, 0, 1, 2);
    grid->addWidget(Label3, 5, 0);
    grid->addWidget(PhysMem, 5, 1);
    grid->addWidget(Label4, 6, 0);
    grid->addWidget(FreeRes, 6, 1);
    grid->addWidget(BitBtn1, 7, 0, 1, 2, Qt::AlignHCenter);

    // Room for figures of a big machine, and the texts whole.
    PhysMem->setMinimumWidth(PhysMem->fontMetrics().horizontalAdvance(QStringLiteral("000 000 000 000 KB")));
    growToFit(*this, QSize(270, 184));
    centreOnScreen(*this);

    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    // QLabel has no clicked signal, so its events are watched instead.
    for (QLabel* l : {Label5, Label8})
        l->installEventFilter(this);
}

void TForm4::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TForm4::FormShow()
{
    const MemoryStatus memory = readMemoryStatus(MeminfoPath);
    // The caption says free, so the available memory it is, in thousands grouped the user's way.
    QLocale user;
    // Some locales, the C locale among them, leave out group separators by default; clearing the
    // option brings them back.
    user.setNumberOptions(user.numberOptions() & ~QLocale::OmitGroupSeparator);
    PhysMem->setText(user.toString(qulonglong(memory.available >> 10)) + QStringLiteral(" KB"));
    // The values are unsigned, so an available figure above the total would wrap round to a huge
    // number; it counts as nothing used.
    const unsigned long long used = memory.total > memory.available ? memory.total - memory.available : 0;
    // Adding half the total rounds to the nearest percent: 666 used of 1000 gives (66600 + 500) /
    // 1000 = 67. A total of 0, as after an unreadable file, gives 0 instead of a division by zero.
    const unsigned load = memory.total ? unsigned((used * 100 + memory.total / 2) / memory.total) : 0;
    FreeRes->setText(QString::number(load) + QStringLiteral(" %"));
}

void TForm4::Label5Click() { QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + EMail)); }

void TForm4::Label8Click() { QDesktopServices::openUrl(QUrl(Web)); }

// The links answer a click, and Enter or Space once they have the focus.
bool TForm4::eventFilter(QObject* watched, QEvent* event)
{
    const bool click = event->type() == QEvent::MouseButtonRelease;
    // The type is tested first because the cast to QKeyEvent is valid only for key events.
    const bool key = event->type() == QEvent::KeyPress &&
                     (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return ||
                      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter ||
                      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space);
    if ((click || key) && watched == Label5) {
        Label5Click();
        // The event ends here. Passed on, Enter would reach the dialog and press its default
        // button, closing the box.
        return true;
    }
    if ((click || key) && watched == Label8) {
        Label8Click();
        return true;
    }
    // Everything else, painting and focus changes included, must go on to the labels.
    return QDialog::eventFilter(watched, event);
}
