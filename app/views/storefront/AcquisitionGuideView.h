#pragma once

// A small collapsible guide to store-listing and landing-page conversion for one acquisition channel at a
// time: pick the destination, read its three lines, copy its experiment worksheet as plain text.

#include <QWidget>

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace bw {

enum class AcquisitionChannel;

namespace kit {
class TextButton;
}

class AcquisitionGuideView final : public QWidget {
public:
    explicit AcquisitionGuideView(QWidget* parent = nullptr);

    AcquisitionChannel channel() const;
    void setChannel(AcquisitionChannel channel);
    bool isExpanded() const;
    void setExpanded(bool expanded);
    // Clears the clipboard and puts the chosen channel's guide on it as plain text.
    void copyExperimentWorksheet();

private:
    void showLines();

    kit::TextButton* disclosure_;
    QWidget* content_;
    QComboBox* destination_;
    QVBoxLayout* lines_;
};

} // namespace bw
