#pragma once
// The overwrite prompt: a file of that name is already there; overwrite, continue or skip.
#include <QDialog>

class QLabel;
class QPushButton;

class TForm3 : public QDialog {
    Q_OBJECT

public:
    static constexpr int Overwrite = 1;
    static constexpr int Continue = 8;
    static constexpr int Skip = 2;

    explicit TForm3(QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;

    // The close box and Escape skip the file.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fit();
};

extern TForm3* Form3;
