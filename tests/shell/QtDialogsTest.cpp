// Qt's own dialogs as the program shows them, on a 640 x 400 screen and
// under LANG=C.UTF-8 (no Japanese locale), which the test's main sets up:
// the file dialog names types and dates the Japanese way with columns that
// fit them, and the colour dialog fits the screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <functional>

#include "dialogs/DlgSet.h"
#include "shell/App.h"
#include "shell/ShellUi.h"

namespace {

class QtDialogsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Qt's own settings (the file dialog's state) stay out of the user's folder.
        static QTemporaryDir config;
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        sl::SetUpApplication();  // as the program starts
    }
};

// Runs `act` on the modal dialog once it is up (from its own event loop).
void OnModal(std::function<void(QWidget*)> act) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        QWidget* d = QApplication::activeModalWidget();
        if (!d || !d->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        act(d);
    });
    timer->start(10);
}

TEST_F(QtDialogsTest, TheLocaleIsNotJapanese) {
    EXPECT_NE(QLocale::system().language(), QLocale::Japanese);
    EXPECT_EQ(QGuiApplication::primaryScreen()->geometry(), QRect(0, 0, 640, 400));
}

TEST_F(QtDialogsTest, FileDialogNamesTypesAndDatesInJapaneseAndItsColumnsFitThem) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    const QString wav = dir.filePath(QStringLiteral("a.wav"));
    QFile file(wav);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("RIFF");
    file.flush();
    ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2026, 1, 2), QTime(6, 32, 44)), QFileDevice::FileModificationTime));
    file.close();
    const QString savedCwd = QDir::currentPath();
    QDir::setCurrent(dir.path());

    QString folderType, wavType, wavDate, wavSize;
    bool detail = false;
    QStringList cutOff;
    OnModal([&](QWidget* w) {
        auto close = qScopeGuard([w] {
            if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
        });
        auto* d = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(d, nullptr);
        detail = d->viewMode() == QFileDialog::Detail;
        auto* tree = d->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_NE(tree, nullptr);
        QAbstractItemModel* m = tree->model();
        auto row = [&](const QString& name) {
            for (int r = 0; r < m->rowCount(tree->rootIndex()); ++r)
                if (m->index(r, 0, tree->rootIndex()).data().toString() == name) return r;
            return -1;
        };
        auto text = [&](const QString& name, int column) {
            const int r = row(name);
            return r < 0 ? QString() : m->index(r, column, tree->rootIndex()).data().toString();
        };
        // The model reads the folder and the files' details on a thread of its own.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !text("sub", 2).isEmpty() && !text("a.wav", 2).isEmpty(); }));
        QApplication::processEvents();
        folderType = text("sub", 2);
        wavType = text("a.wav", 2);
        wavDate = text("a.wav", 3);
        wavSize = text("a.wav", 1);
        QHeaderView* header = tree->header();
        const QAbstractItemView* view = tree;  // the widest text of each column
        for (int c = 1; c < header->count(); ++c)
            if (header->sectionSize(c) < std::max(view->sizeHintForColumn(c), header->sectionSizeHint(c)))
                cutOff << m->headerData(c, Qt::Horizontal).toString();
        auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setFocus();
        QTest::keyClicks(name, QStringLiteral("a.wav"));
        QTest::keyClick(name, Qt::Key_Return);
    });
    sl::DialogShellUi real;
    EXPECT_EQ(QFileInfo(QString::fromStdString(real.ChooseOpenFile(nullptr, std::string(), false))), QFileInfo(wav));
    QDir::setCurrent(savedCwd);

    EXPECT_TRUE(detail);
    EXPECT_EQ(folderType.toStdString(), "フォルダ");
    EXPECT_TRUE(wavType.contains(QString::fromUtf8("オーディオ"))) << wavType.toStdString();
    EXPECT_EQ(wavDate.toStdString(), "2026/01/02 6:32");
    EXPECT_EQ(wavSize.toStdString(), "4 バイト");
    EXPECT_TRUE(cutOff.isEmpty()) << cutOff.join(QLatin1Char(',')).toStdString();
}

// The colour dialog is 531 x 407 pixels here: on this screen its body
// scrolls, OK and Cancel stay in view, Enter and Esc act as in the dialog.
TEST_F(QtDialogsTest, ColourDialogFitsTheScreenAndItsChoiceArrives) {
    sl::TDlgOpt2 settings;
    settings.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
    auto* data = qobject_cast<QPushButton*>(settings.DisplayPage()->Control(sl::TDlg100::IdData));
    ASSERT_NE(data, nullptr);
    const sl::ColourValue before = settings.DisplayPage()->PageColourValue(sl::TDlg100::DATA);
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();

    struct Case {
        const char* name;
        Qt::Key key;
        sl::ColourValue want;
    };
    for (const Case& c : {Case{"escape keeps the colour", Qt::Key_Escape, before},
                          Case{"enter takes the typed colour", Qt::Key_Return, sl::Rgb(0x12, 0x34, 0x56)}}) {
        SCOPED_TRACE(c.name);
        QRect frame, buttons;
        bool typed = false;
        OnModal([&](QWidget* w) {
            auto close = qScopeGuard([w] {
                if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
            });
            frame = w->frameGeometry();
            for (QDialogButtonBox* box : w->findChildren<QDialogButtonBox*>())
                if (box->isVisibleTo(w)) buttons = QRect(box->mapTo(w, QPoint(0, 0)), box->size());
            auto* colours = qobject_cast<QColorDialog*>(w);
            if (!colours) colours = w->findChild<QColorDialog*>();
            ASSERT_NE(colours, nullptr);
            // The HTML field: the colour typed as a user does, then the key.
            for (QLineEdit* edit : colours->findChildren<QLineEdit*>()) {
                if (!edit->text().startsWith(QLatin1Char('#'))) continue;
                edit->setFocus();
                edit->selectAll();
                QTest::keyClicks(edit, QStringLiteral("#123456"));
                QTest::keyClick(edit, c.key);
                typed = true;
                break;
            }
        });
        QTest::mouseClick(data, Qt::LeftButton);
        EXPECT_TRUE(avail.contains(frame))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        EXPECT_TRUE(QRect(QPoint(0, 0), frame.size()).contains(buttons)) << "OK and Cancel are in view";
        EXPECT_TRUE(typed);
        EXPECT_EQ(settings.DisplayPage()->PageColourValue(sl::TDlg100::DATA), c.want);
    }
}

}  // namespace
