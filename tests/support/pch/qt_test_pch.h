// Precompiled header of the terminal's test programs (tests/terminal/CMakeLists.txt, the
// target terminal_test_pch): the GoogleTest part plus the Qt headers those tests use most.
#include "gtest_pch.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QString>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
