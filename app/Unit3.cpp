/*
 * Asks what to do with an existing file and turns the reply into one of the result codes.
 * answerFor takes the kept answer or shows the box, then lets overwriteAction settle it from the
 * two sides' data. The form is reused, so kept_ and the tick last until forgetAnswer is called at
 * the end of a batch.
 */
#include "app/Unit3.h"

#include "app/Fit.h"
#include "app/Named.h"
#include "app/Placement.h"
#include "app/Prompts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TForm3* Form3 = nullptr;

namespace {

OverwriteAnswer answerOf(int result)
{
    switch (result) {
    case TForm3::Overwrite:
        return OverwriteAnswer::Replace;
    case TForm3::Continue:
        return OverwriteAnswer::Continue;
    case TForm3::OverwriteIfNewer:
        return OverwriteAnswer::ReplaceIfNewer;
    // Any result other than the three above counts as Skip, so an unexpected code cannot overwrite
    // a file.
    default:
        return OverwriteAnswer::Skip;
    }
}

int resultOf(OverwriteAnswer answer)
{
    switch (answer) {
    case OverwriteAnswer::Replace:
        return TForm3::Overwrite;
    case OverwriteAnswer::Continue:
        return TForm3::Continue;
    case OverwriteAnswer::ReplaceIfNewer:
        return TForm3::OverwriteIfNewer;
    case OverwriteAnswer::Skip:
        break;
    }
    return TForm3::Skip;
}

}  // namespace

TForm3::TForm3(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(tr("Внимание !!!"));
    auto* outer = new QVBoxLayout(this);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setMinimumWidth(225);
    QFont bold = Label1->font();
    bold.setBold(true);
    Label1->setFont(bold);
    outer->addWidget(Label1);
    auto* row = new QHBoxLayout;
    auto button = [this, row](const char* name, const QString& caption, int result) {
        auto* b = new QPushButton(caption, this);
        named(b, name);
        // No button becomes the dialog's default, so a stray Enter does not choose an answer.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, result] {
            pressed_ = true;
            done(result);
        });
        row->addWidget(b);
        return b;
    };
    Button1 = button("Button1", tr("Перезаписать"), Overwrite);
    Button2 = button("Button2", tr("Продолжить"), Continue);
    Button3 = button("Button3", tr("Пропустить"), Skip);
    Button4 = button("Button4", tr("Перезаписать, если новее"), OverwriteIfNewer);
    outer->addLayout(row);
    CheckBox1 = named(new QCheckBox(tr("Применить ко всем остальным"), this), "CheckBox1");
    outer->addWidget(CheckBox1);
    fit();
}

int TForm3::ask(const QString& text)
{
    Label1->setText(text);
    // Cleared before each showing, or an earlier click would make closing the box look like a
    // deliberate answer.
    pressed_ = false;
    return prompts().showModal(*this);
}

int TForm3::answerFor(const QString& text, const Sides& sides)
{
    // Read before kept_ can be set below: the file on which the user ticks the box still counts as
    // asked, and the next one as kept.
    const bool kept = kept_.has_value();
    OverwriteAnswer answer = OverwriteAnswer::Skip;
    if (kept) {
        answer = *kept_;
    } else {
        answer = answerOf(ask(text));
        // Closing the box is no considered answer for the files to come.
        if (pressed_ && CheckBox1->isChecked())
            kept_ = answer;
    }
    return resultOf(overwriteAction(answer, kept, sides(needsTimes(answer))));
}

int TForm3::askReplaceOrSkip(const QString& text)
{
    for (QWidget* other : std::initializer_list<QWidget*>{Button2, Button4, CheckBox1})
        other->setEnabled(false);
    // Neither reads nor sets kept_. The disabled widgets are enabled again afterwards because
    // answerFor shares them.
    const int answer = ask(text);
    for (QWidget* other : std::initializer_list<QWidget*>{Button2, Button4, CheckBox1})
        other->setEnabled(true);
    return answer == Overwrite ? Overwrite : Skip;
}

void TForm3::forgetAnswer()
{
    kept_.reset();
    // Left ticked, the box would make the next batch keep its first answer without a new tick.
    CheckBox1->setChecked(false);
}

// The name asked about changes with each use; the box takes the size it needs for it.
void TForm3::showEvent(QShowEvent* event)
{
    fit();
    QDialog::showEvent(event);
}

void TForm3::fit()
{
    growToFit(*this, QSize(248, 90));
    centreOnScreen(*this);
}

// QDialog's own reject would return 0. pressed_ stays false here, so a ticked box does not keep
// this Skip.
void TForm3::reject() { done(Skip); }
