/*
 * Checks the Zeta widget helpers on a small fixed tree of widgets and layouts. The helpers enable
 * or disable every descendant, enable or disable only push buttons, reset layout margins and
 * spacing, and turn a truth value into a check state. Each test builds its own Tree, so one test's
 * changes never reach another.
 */
#include "testsandbox.h"
#include "widgets/widgethelpers.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// root
//   layout (with a nested sub-layout)
//   panel: push button, tool button, check box, inner widget with a push button
struct Tree
{
    // Declared first, so it is constructed before the members that refer to it and destroyed after
    // them. Its destruction deletes every widget the layouts placed under it.
    QWidget root;
    QVBoxLayout *rootLayout = new QVBoxLayout(&root);
    // Has no parent until the constructor adds it to rootLayout.
    QHBoxLayout *subLayout = new QHBoxLayout;
    QWidget *panel = new QWidget;
    QVBoxLayout *panelLayout = new QVBoxLayout(panel);
    QPushButton *push = new QPushButton(QStringLiteral("push"));
    QToolButton *tool = new QToolButton;
    QCheckBox *check = new QCheckBox(QStringLiteral("check"));
    QWidget *inner = new QWidget;
    QHBoxLayout *innerLayout = new QHBoxLayout(inner);
    QPushButton *innerPush = new QPushButton(QStringLiteral("inner"));

    Tree()
    {
        rootLayout->addLayout(subLayout);
        subLayout->addWidget(panel);
        panelLayout->addWidget(push);
        panelLayout->addWidget(tool);
        panelLayout->addWidget(check);
        panelLayout->addWidget(inner);
        innerLayout->addWidget(innerPush);
        // Margins and spacing that no style would give make it visible when setEmptyLayoutSpacing
        // resets them.
        for (QLayout *l : layouts()) {
            l->setContentsMargins(9, 8, 7, 6);
            l->setSpacing(11);
        }
    }

    QList<QWidget *> widgets() const { return {panel, push, tool, check, inner, innerPush}; }
    QList<QLayout *> layouts() const { return {rootLayout, subLayout, panelLayout, innerLayout}; }
};

} // namespace

class TestWidgetHelpers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void setChildrenEnabledReachesEveryDescendant()
    {
        Tree t;
        Zeta::setChildrenEnabled(&t.root, false);
        // The helper changes descendants only, so root stays enabled. Each child is marked as
        // explicitly disabled, not merely disabled through its parent.
        QVERIFY(t.root.isEnabled());
        for (QWidget *w : t.widgets())
            QVERIFY2(w->testAttribute(Qt::WA_ForceDisabled), qPrintable(w->metaObject()->className()));

        Zeta::setChildrenEnabled(&t.root, true);
        for (QWidget *w : t.widgets())
            QVERIFY(w->isEnabled());
    }

    void buttonHelpersTouchPushButtonsOnly()
    {
        Tree t;
        Zeta::disableButtons(&t.root);
        QVERIFY(!t.push->isEnabled());
        QVERIFY(!t.innerPush->isEnabled());
        // Tool buttons and check boxes are buttons but not push buttons, so they stay enabled.
        QVERIFY(t.tool->isEnabled());
        QVERIFY(t.check->isEnabled());
        QVERIFY(t.panel->isEnabled());

        Zeta::enableButtons(&t.root);
        QVERIFY(t.push->isEnabled());
        QVERIFY(t.innerPush->isEnabled());
    }

    void emptyLayoutSpacingReachesEveryLayout()
    {
        Tree t;
        QWidget reference;
        QVBoxLayout referenceLayout(&reference);
        // A fresh layout reports the style's default spacing, which the helper is expected to
        // restore. The check against 11 ensures that a layout left untouched would fail.
        const int styleSpacing = referenceLayout.spacing();
        QVERIFY(styleSpacing != 11);

        Zeta::setEmptyLayoutSpacing(&t.root);
        for (QLayout *l : t.layouts()) {
            QCOMPARE(l->contentsMargins(), QMargins(0, 0, 0, 0));
            QCOMPARE(l->spacing(), styleSpacing);
        }
    }

    void objectsWithoutDescendantsStayAsTheyAre()
    {
        QPushButton lone;
        Zeta::disableButtons(&lone);
        Zeta::setChildrenEnabled(&lone, false);
        // An object without descendants is left as it is: the button itself is not disabled, and
        // no layout or child is created.
        QVERIFY(lone.isEnabled());

        QWidget bare;
        Zeta::setEmptyLayoutSpacing(&bare);
        QVERIFY(bare.layout() == nullptr);
        QObject plain;
        Zeta::enableButtons(&plain);
        QVERIFY(plain.children().isEmpty());
    }

    // What the helper is for: setting a check box, or a check column of a
    // model, from a truth value. Even a tristate box must end up fully
    // checked; a plain cast of true would give Qt::PartiallyChecked (1).
    void checkedSetsCheckBoxesAndCheckColumns_data()
    {
        QTest::addColumn<bool>("value");
        QTest::addColumn<int>("state");
        QTest::newRow("true") << true << int(Qt::Checked);
        QTest::newRow("false") << false << int(Qt::Unchecked);
    }

    void checkedSetsCheckBoxesAndCheckColumns()
    {
        QFETCH(bool, value);
        QFETCH(int, state);
        QCheckBox box;
        box.setTristate(true);
        // Starting partially checked makes the result visible in both rows.
        box.setCheckState(Qt::PartiallyChecked);
        box.setCheckState(Zeta::checked(value));
        QCOMPARE(int(box.checkState()), state);
        QCOMPARE(box.isChecked(), value);

        QStandardItemModel model(1, 1);
        QVERIFY(model.setData(model.index(0, 0), Zeta::checked(value), Qt::CheckStateRole));
        QCOMPARE(model.index(0, 0).data(Qt::CheckStateRole).toInt(), state);
    }
};

QUILLARY_TEST_MAIN(TestWidgetHelpers)
#include "tst_widgethelpers.moc"
