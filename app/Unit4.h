#pragma once
// The about box: name and version, two links, and the machine's memory as it is now.
#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

// What /proc/meminfo says, in bytes.
struct MemoryStatus {
    unsigned long long total = 0;
    unsigned long long available = 0;
};

MemoryStatus readMemoryStatus(const QString& meminfoPath = QStringLiteral("/proc/meminfo"));

class TForm4 : public QDialog {
    Q_OBJECT

public:
    explicit TForm4(QWidget* parent = nullptr);

    QLabel* ProgramIcon = nullptr;
    QLabel* ProductName = nullptr;
    QLabel* Version = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label8 = nullptr;
    QFrame* Bevel1 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* PhysMem = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* FreeRes = nullptr;
    QPushButton* BitBtn1 = nullptr;

    QString EMail = QStringLiteral("tolvex@example.org");
    QString Web = QStringLiteral("https://example.org/tolvex");
    // Where the figures come from; a test points it at a file of its own.
    QString MeminfoPath = QStringLiteral("/proc/meminfo");

    void FormShow();
    void Label5Click();
    void Label8Click();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

extern TForm4* Form4;
