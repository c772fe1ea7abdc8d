// The window's language: the documented Russian texts, unchanged, unless the desktop prefers
// English, and then every text the five windows show is English.
#include "app/Language.h"
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/Unit3.h"
#include "app/Unit4.h"
#include "app/Unit5.h"
#include "tests/gui/support/GuiTest.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCoreApplication>
#include <QMetaProperty>
#include <QRegularExpression>
#include <QTableView>
#include <QTreeView>

#include <fstream>
#include <iterator>

namespace tolvex::test {
namespace {

// Only the first language counts: {"de-DE", "en-US"} loads Russian although English is second, and
// {"en-GB", "ru-RU"} loads English. An empty list and "C" fall back to Russian.
TEST(LanguageTest, EnglishOnlyWhereTheDesktopPrefersItRussianEverywhereElse)
{
    ensureApplication();
    const struct {
        QStringList languages;
        const char* loaded;
    } cases[] = {
        {{"en-US"}, "en"},       {{"en"}, "en"},         {{"en-GB", "ru-RU"}, "en"}, {{"ru-RU"}, "ru"},
        {{"de-DE", "en-US"}, "ru"}, {{"C"}, "ru"},        {{}, "ru"},                {{"uk-UA"}, "ru"},
    };
    for (const auto& c : cases) {
        const std::unique_ptr<QTranslator> translator = translatorFor(c.languages);
        ASSERT_TRUE(translator) << c.languages.join(',').toStdString();
        // Two letters are compared, so a translator that reports a region as well, such as
        // "en_US", still matches.
        EXPECT_EQ(translator->language().left(2).toStdString(), c.loaded) << c.languages.join(',').toStdString();
    }
}

// Every text a window's controls carry, one "path property=text" a line, in creation order;
// other windows inside it are left to their own walk.
QString textsOf(QWidget& window)
{
    static const QStringList properties = {"windowTitle", "title", "text", "placeholderText", "toolTip",
                                           "statusTip", "whatsThis", "accessibleName", "accessibleDescription"};
    QString out;
    // Empty texts add no line, so a text that vanishes in one language shows up as a difference in
    // the number of lines.
    const auto add = [&](const QString& path, const QString& property, const QString& text) {
        if (!text.isEmpty())
            out += path + QLatin1Char(' ') + property + QLatin1Char('=') + text + QLatin1Char('\n');
    };
    // Climbs from the object to the window itself, whose parent ends the loop, and puts each name
    // in front. An object without a name goes by its class, so its siblings of that class share
    // the same path.
    const auto pathOf = [&](QObject* o) {
        QStringList names;
        for (; o && o != window.parent(); o = o->parent())
            names.prepend(o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className()) : o->objectName());
        return names.join(QLatin1Char('/'));
    };
    // findChildren leaves out the window itself, so it is put in first by hand; otherwise its
    // title would be missed.
    QList<QObject*> objects{&window};
    for (QObject* o : window.findChildren<QObject*>()) {
        // Only a dialog counts as another window. Menus are windows to Qt as well, but they belong
        // to this form and their texts are kept.
        const auto inOtherWindow = [&] {
            for (QObject* p = o; p && p != &window; p = p->parent()) {
                if (p->isWidgetType() && static_cast<QWidget*>(p)->isWindow() && qobject_cast<QDialog*>(p))
                    return true;
            }
            return false;
        };
        // Actions are not widgets, so they are let in separately; layouts, models and other plain
        // objects are passed over.
        if ((o->isWidgetType() || qobject_cast<QAction*>(o)) && !inOtherWindow())
            objects.append(o);
    }
    for (QObject* o : objects) {
        const QMetaObject* meta = o->metaObject();
        for (const QString& name : properties) {
            // An object without the property gives a negative index and is skipped, which lets one
            // list of names serve every class.
            const int index = meta->indexOfProperty(name.toLatin1().constData());
            if (index >= 0 && meta->property(index).typeId() == QMetaType::QString)
                add(pathOf(o), name, meta->property(index).read(o).toString());
        }
        // The column captions of the views that show them.
        auto* view = qobject_cast<QAbstractItemView*>(o);
        // Restricted to tables and trees, because other item views show no captions though their
        // model may have them. The role's number is part of the key: the tooltip of column 1 is
        // listed as "header1.3".
        if (view && view->model() && (qobject_cast<QTableView*>(o) || qobject_cast<QTreeView*>(o))) {
            for (int c = 0; c < view->model()->columnCount(); ++c) {
                for (const int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole), int(Qt::AccessibleTextRole)})
                    add(pathOf(o), QStringLiteral("header%1.%2").arg(c).arg(role),
                        view->model()->headerData(c, Qt::Horizontal, role).toString());
            }
        }
    }
    return out;
}

// The forms are used without a check, so createForms must have run. Their order fixes the order of
// the lines and must match the fixture.
QString textsOfAllWindows()
{
    QString all;
    for (QWidget* form : std::initializer_list<QWidget*>{Form1, Form2, Form3, Form4, Form5})
        all += textsOf(*form);
    return all;
}

// A file that cannot be opened gives an empty string, so the comparison fails instead of being
// skipped. Binary mode keeps the line ends as they are.
std::string fixture(const char* name)
{
    std::ifstream in(std::string(TOLVEX_SOURCE_DIR "/tests/gui/fixtures/") + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class WindowLanguageTest : public GuiTest {};

TEST_F(WindowLanguageTest, RussianTextsAreTheDocumentedOnesUnchanged)
{
    createForms();
    const std::string texts = textsOfAllWindows().toStdString();
    // With TOLVEX_WRITE_TEXTS set to a path, the current texts are written there before the
    // comparison, so they are available even when it fails.
    if (std::getenv("TOLVEX_WRITE_TEXTS"))
        std::ofstream(std::getenv("TOLVEX_WRITE_TEXTS"), std::ios::binary) << texts;
    EXPECT_EQ(texts, fixture("window-texts.ru.txt"));
}

TEST_F(WindowLanguageTest, EnglishLeavesNoRussianText)
{
    const std::unique_ptr<QTranslator> english = translatorFor({QStringLiteral("en-US")});
    ASSERT_TRUE(english);
    // The translator goes in before the forms are created, so texts set during their construction
    // are looked up in English.
    QCoreApplication::installTranslator(english.get());
    createForms();
    const QString texts = textsOfAllWindows();
    // Taken out as soon as the texts are collected, so that nothing after this point is translated
    // into English.
    QCoreApplication::removeTranslator(english.get());
    const QRegularExpression cyrillic(QStringLiteral("\\p{Cyrillic}"));
    // Checking line by line makes a failure name the control and property that still carry
    // Russian.
    for (const QString& line : texts.split(QLatin1Char('\n')))
        EXPECT_FALSE(line.contains(cyrillic)) << line.toStdString();
    // The same controls carry a text in either language.
    EXPECT_EQ(texts.count(QLatin1Char('\n')), QString::fromStdString(fixture("window-texts.ru.txt")).count(QLatin1Char('\n')));
}

}  // namespace
}  // namespace tolvex::test
