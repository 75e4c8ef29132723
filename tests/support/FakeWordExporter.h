#pragma once
#include "AppError.h"
#include "SaveIndex.h"

#include <QStringList>

// Stands in for the office suite: answers as told and remembers what it was handed.
class FakeWordExporter : public WordExporter {
public:
    enum class Answer { Saved, NoOffice, Fails };
    explicit FakeWordExporter(Answer answer) : answer_(answer) {}

    bool SaveAsWordDocument(const QString& fileName, const IndexList& lines) override {
        ++calls;
        file = fileName;
        received = lines.toStringList();
        if (answer_ == Answer::Fails) throw AppError("The document could not be saved");
        return answer_ == Answer::Saved;
    }

    int calls = 0;
    QString file;
    QStringList received;

private:
    Answer answer_;
};
