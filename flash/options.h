#pragma once
// The command line of ormelin-flash.
#include <QString>
#include <QStringList>

#include <cstdint>

namespace ormelin::flash {

enum class Task { Write, Check, Erase, Output };

struct Options
{
    Task task = Task::Write;
    QStringList ports;
    QString listPath;
    int32_t outputNumber = 0;
    bool yes = false; // --erase without asking
    QString jsonPath; // "-" for standard output; empty for no report
    bool quiet = false; // only failures and each port's final line
    bool checkFirst = true; // every row prepared before any port opens
    QString diffWith; // a report whose written objects are not written again
    bool listPorts = false; // list the serial devices present instead of any task
};

struct ParsedCommandLine
{
    Options options;
    bool helpAsked = false;
    bool versionAsked = false;
    QString error; // empty when the options are usable
};

ParsedCommandLine parseCommandLine(const QStringList &arguments);
QString usageText();

} // namespace ormelin::flash
