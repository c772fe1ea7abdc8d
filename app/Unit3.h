#pragma once
// The overwrite prompt: a file of that name is already there; overwrite, continue or skip, or
// overwrite only with a newer file, for this file or for the rest of the batch.
#include "app/OverwriteChoice.h"

#include <QDialog>

#include <functional>
#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;

class TForm3 : public QDialog {
    Q_OBJECT

public:
    static constexpr int Overwrite = 1;
    static constexpr int Continue = 8;
    static constexpr int Skip = 2;
    static constexpr int OverwriteIfNewer = 4;

    explicit TForm3(QWidget* parent = nullptr);

    QLabel* Label1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
    QCheckBox* CheckBox1 = nullptr;  // the answer stands for the rest of the batch

    // What the file's two sides hold; their times are looked up only when asked for.
    using Sides = std::function<OverwriteSides(bool withTimes)>;
    // Overwrite, Continue or Skip for a file the target has already: the answer kept for the
    // rest of the batch, or else the user's answer to text.
    int answerFor(const QString& text, const Sides& sides);
    // Overwrite or Skip, asked every time: continuing would write where it must not.
    int askReplaceOrSkip(const QString& text);
    // The batch or walk has ended; the next one asks again.
    void forgetAnswer();

    // The close box and Escape skip the file.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fit();
    int ask(const QString& text);

    bool pressed_ = false;  // the last answer came from a button, not the close box
    std::optional<OverwriteAnswer> kept_;
};

extern TForm3* Form3;
