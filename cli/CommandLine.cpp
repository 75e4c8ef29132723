/*
 * Copies the arguments after the program name as raw bytes, decoding one only on request.
 */
#include "CommandLine.h"

QList<QByteArray> ArgumentBytes(int argc, char** argv) {
    QList<QByteArray> args;
    args.reserve(argc > 1 ? argc - 1 : 0);
    for (int i = 1; i < argc; ++i) args.append(QByteArray(argv[i]));
    return args;
}

QString ArgumentText(const QByteArray& argument) { return QString::fromLocal8Bit(argument); }
