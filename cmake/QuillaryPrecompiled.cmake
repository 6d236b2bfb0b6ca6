# Qt's most used headers, parsed once for the whole build: every Qt target of
# the program, its libraries, tests and benchmarks includes them from one
# precompiled header (quillary_precompile_qt), which takes two to four seconds
# off each of some 250 files built with the sanitizers.
#
# GCC takes a precompiled header only where every macro defined on the
# command line when it was made is defined alike, so it is made by a target of
# its own that defines Qt's Core, Gui and Widgets macros alone, which every
# target here has. QtTest stays out (its macros name each test's folder), and
# so does QtSql.
#
# GCC writes another precompiled header each time, so a compiler cache misses
# every file that includes one: with ccache as the compiler launcher (and
# CCACHE_DISABLE unset) the headers are parsed file by file, as before, and
# the cache shares the objects between checkouts.
set(quillary_precompile_default ON)
if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache" AND NOT "$ENV{CCACHE_DISABLE}")
    set(quillary_precompile_default OFF)
endif()
option(QUILLARY_PRECOMPILE_QT "Parse Qt's most used headers once, from a precompiled header" ${quillary_precompile_default})

if(QUILLARY_PRECOMPILE_QT)
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/precompiled_qt.cpp
         CONTENT "// The source of the target that makes the precompiled Qt headers.\n")
    add_library(quillary_precompiled_qt OBJECT ${PROJECT_BINARY_DIR}/precompiled_qt.cpp)
    target_link_libraries(quillary_precompiled_qt PRIVATE Qt6::Widgets)
    set_target_properties(quillary_precompiled_qt PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
    target_precompile_headers(quillary_precompiled_qt PRIVATE
        <QAbstractItemModel> <QApplication> <QByteArray> <QCoreApplication> <QDebug> <QDir> <QDirIterator>
        <QElapsedTimer> <QFile> <QFileInfo> <QFont> <QFontDatabase> <QFontMetrics> <QHash> <QImage> <QLabel>
        <QLineEdit> <QList> <QMap> <QMessageBox> <QMutex> <QObject> <QPainter> <QProcess> <QPushButton>
        <QRegularExpression> <QScopeGuard> <QSet> <QSortFilterProxyModel> <QString> <QStringList>
        <QTextDocument> <QThread> <QTimer> <QVariant> <QWidget>)
endif()

# The target's C++ files include the precompiled Qt headers (where made).
function(quillary_precompile_qt target)
    if(TARGET quillary_precompiled_qt)
        target_precompile_headers(${target} REUSE_FROM quillary_precompiled_qt)
    endif()
endfunction()
