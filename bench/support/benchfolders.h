#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>

// Helpers shared by the collection benchmarks: test folders built from the
// Debian font files (hard links under a temporary folder, never in the user's
// fonts folder), medians, and the peak memory of a child process.
namespace Bench {

// Every font file of the Debian font packages (*.ttf, *.otf, *.ttc under
// /usr/share/fonts), sorted.
QStringList debianFontFiles();

// Copies each Debian font file once into `store` (so that hard links work
// whatever file system /usr is on); returns the copies, or an empty list.
QStringList copyDebianFonts(const QString &store);

// Fills `folder` with `count` names for the given files, round robin, as hard
// links (copies where links fail). False on failure.
bool fillFolder(const QString &folder, int count, const QStringList &files, const QString &prefix = QString());

// The `count` smallest TrueType files of the Debian font packages.
QStringList smallestDebianFonts(int count);

// The six small Noto fonts of Debian's fonts-noto-core that the large
// collections are made of, found under /usr/share/fonts; an empty path for a
// missing one.
QStringList collectionSources();

// Writes `count` copies of the sources, round robin, into `folder` (made when
// missing), each under a full name of its own ("family-<tag>.ttf": the last
// letters of its full name become the tag), and perFamily copies of each
// source under one family name (the last letters of its family names become a
// tag of the family); returns their paths: fewer when too few sources have
// names to change, none when a copy could not be written. The copies are
// numbered from `first`: calls whose numbers do not overlap write fonts of
// names of their own, as the fonts of a real collection are.
QStringList writeRenamedCopies(const QStringList &sources, const QString &folder, int count, int perFamily = 1, int first = 0);

// Writes `count` copies of the sources into `folder` (made when missing) that
// keep a family installed already, with other bytes, as a folder of new
// versions of installed fonts holds: each under a full name of its own
// ("<prefix>-<tag>.ttf", numbered from `first` as above). With familiesOf >= 0
// copy i takes the family of writeRenamedCopies' copy numbered familiesOf + i
// (and that copy's source), else its source's own family, round robin.
// Returns their paths: fewer when too few sources have names to change, none
// when a copy could not be written.
QStringList writeCopiesInFamilies(const QStringList &sources, const QString &folder, const QString &prefix, int count,
                                  int first, int familiesOf = -1);

// About 200 small fonts of Debian's packages fonts-dejavu-core,
// fonts-liberation2, fonts-cantarell and fonts-noto-core (the smallest
// TrueType and OpenType files of their folders, and the smallest of each
// package among them), sorted; empty when one of the packages is missing.
QStringList smallPackageFonts(int count = 200);

// Writes `count` copies of the sources, round robin, into `folder` (made when
// missing), numbered from `first`, as fonts that a user gathered: each file is
// named "<number>-<its source's file name>" and carries its number in its full
// name too, so that its bytes are its own; one in `sharedFamilyEvery` keeps its
// source's family, which the other such copies of that source share with
// other bytes, and the others get a family of their own. Returns their paths:
// fewer when too few sources have names to change, none when a copy could not
// be written.
QStringList writeNumberedCopies(const QStringList &sources, const QString &folder, int count, int first,
                                int sharedFamilyEvery);

double median(QList<double> values);

// The time on the timer in milliseconds, to a fraction.
double milliseconds(const QElapsedTimer &timer);

// The number of files in the folder.
int fileCount(const QString &folder);

// The paths of the files in the folder, by name.
QStringList filesIn(const QString &folder);

// Copies every file into the folder as a careful user's script would, each
// copy flushed to the disk (fsync) when asked and its source removed when asked: the
// milliseconds it took, -1 on failure.
double copyByHand(const QStringList &files, const QString &folder, bool flush, bool removeSource);

// Runs fc-cache over the folder, as a user does after changing fonts by hand:
// the milliseconds it took, -1 on failure.
double fcCache(const QString &folder);

// Runs a program, waits for it, and returns its wall time in milliseconds;
// *peakKiB receives the peak resident memory of the program itself (not of
// the benchmark's pages a child holds until it runs the program). -1 when it
// did not end normally or could not be measured, or, unless exitCode receives its exit status, when that is not 0.
double runMeasured(const QString &program, const QStringList &arguments, long *peakKiB, int *exitCode = nullptr);

// With "--two-cores" among the arguments: binds the process, and the programs
// it starts, to the two of the cores it may use that were idlest over a short
// look, and says which (false when that failed). Call it first in main,
// before any thread starts. True without the argument.
bool takeTwoCoresWhenAsked(int argc, char *argv[]);

// The processor time (user and system) that the process and the children it
// waited for have used so far, in milliseconds.
double processorMs();

// The number of cores the process may run on.
int coresInUse();

// Points $XDG_DATA_HOME, and with it the program's data folder (settings, log,
// database, window state), at a fresh temporary folder for the rest of the
// process, so that a benchmark never reads or changes the user's own files.
// Call it first in main, before any thread starts.
void useOwnDataFolder();

} // namespace Bench
