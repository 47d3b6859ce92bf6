#pragma once
// What an operation of the preview control throws when it cannot do what it
// was asked: 380 for an invalid value (a margin outside the paper, an unknown
// paper code, a printer that is not there, a page that does not exist).
#include <QString>
#include <stdexcept>

namespace preview {

class PreviewError : public std::runtime_error {
public:
    PreviewError(int number, const QString& description)
        : std::runtime_error(description.toStdString()), mNumber(number), mDescription(description) {}
    int number() const { return mNumber; }
    QString description() const { return mDescription; }

private:
    int mNumber;
    QString mDescription;
};

constexpr int InvalidPropertyValue = 380;

}  // namespace preview
