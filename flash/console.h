#pragma once
// What ormelin-flash prints, and where: its lines go to standard output or error, and on a
// terminal the progress bars of the ports stay at the bottom, every line printed above them.
// Nothing printed ever holds up a write: output that cannot go out at once is dropped.
#include <QString>
#include <QStringList>

#include <cstdio>
#include <functional>

namespace ormelin::flash {

struct Console
{
    FILE *out = stdout; // progress, outcomes that succeeded
    FILE *err = stderr; // failures
    bool terminal = false; // progress bars instead of one line per object
    // Standard output was closed when the program started (a shell's >&-): a report sent there
    // would be lost after the whole write.
    bool outClosed = false;
    int columns = 80;
    // Asked before an erase when `terminal`: true to go on.
    std::function<bool(const QString &question)> confirm;
};

// The progress bars at the bottom of a terminal. A message is printed above them: the bars are
// erased, the message printed and the bars drawn again below it, so that nothing printed is
// ever drawn over. Each bar is cut short of the terminal's width, so that none wraps and the
// cursor goes back up over exactly the lines drawn.
class BarBlock
{
public:
    BarBlock(FILE *out, int columns);
    void draw(const QStringList &bars);
    void message(FILE *stream, const QString &text);
    // The bars stay on screen as they are, and what is printed next goes below them.
    void leave() { m_drawn = 0; }

private:
    void erase();

    FILE *m_out;
    int m_columns;
    QStringList m_bars;
    int m_drawn = 0;
};

// The program's lines, above the bars on a terminal and one after the other elsewhere.
class ConsoleOutput
{
public:
    explicit ConsoleOutput(const Console &console);

    const Console &console() const { return m_console; }
    void out(const QString &text) { print(m_console.out, text); }
    void err(const QString &text) { print(m_console.err, text); }
    void print(FILE *stream, const QString &text);
    void drawBars(const QStringList &bars);
    // The bars stay as they are last drawn; later lines go below them.
    void leaveBars() { m_bars.leave(); }

private:
    Console m_console;
    BarBlock m_bars;
};

} // namespace ormelin::flash
