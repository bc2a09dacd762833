// The building blocks every settings tab is laid out with: a scrolling form of
// grouped sections (a header, a rounded box of rows, a footer), switches
// with a title and a second line, text that elides, and the folder row.
#pragma once

#include "Vitrine/Platform/PlainText.h"
#include "Vitrine/Platform/Theme.h"

#include <QAbstractButton>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <functional>
#include <string>

class QPushButton;

namespace quorvane {

// An on-off switch drawn as a pill with a knob.
class Switch : public QAbstractButton {
    Q_OBJECT
public:
    explicit Switch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One line of plain text elided to the width it is given.
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    ElidedLabel(const QString& text, const QFont& font, const DynamicColor& colour, Qt::TextElideMode mode,
                QWidget* parent = nullptr);
    const QString& text() const { return text_; }
    void setText(const QString& text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    DynamicColor colour_;
    Qt::TextElideMode mode_;
};

// A grouped section: its rows sit in one rounded box, hairlines between them.
class FormSection : public QWidget {
    Q_OBJECT
public:
    FormSection(const QString& header, const QString& footer, QWidget* parent = nullptr);
    void addRow(QWidget* row);
    // A secondary line of text as a row of its own.
    PlainLabel* addNote(const QString& text);
    // A button at the trailing edge of a row of its own.
    QPushButton* addButton(const QString& title, std::function<void()> action);
    const QString& header() const { return header_; }
    QString footer() const;
    void setFooter(const QString& footer);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString header_;
    PlainLabel* footer_;
    QWidget* box_;
    QVBoxLayout* rows_;
};

// A scrolling column of sections. Rebuilding replaces them all and keeps
// the scroll position.
class Form : public QScrollArea {
    Q_OBJECT
public:
    explicit Form(QWidget* parent = nullptr);
    void clear();
    FormSection* addSection(const QString& header = {}, const QString& footer = {});
    // The sections now shown, in order.
    QList<FormSection*> sections() const;

private:
    QPointer<QWidget> content_;
    QVBoxLayout* column_ = nullptr;
};

// A switch with a title, a second smaller secondary line and an optional
// badge at the trailing edge.
class SwitchRow : public QWidget {
    Q_OBJECT
public:
    SwitchRow(const QString& title, const QString& detail, std::function<void(bool)> toggled,
              QWidget* parent = nullptr);
    bool isOn() const;
    // Without running the action.
    void setOn(bool on);
    void setDetail(const QString& detail);
    void setBadge(const QString& badge);
    // After the switch.
    void addTrailing(QWidget* widget);
    QString title() const;
    QString detail() const;
    QString badge() const;
    Switch* toggle() const { return switch_; }

private:
    PlainLabel* title_;
    PlainLabel* detail_;
    PlainLabel* badge_;
    Switch* switch_;
};

// One folder of a settings list: its icon, name and short path, and a
// button that takes it off the list. Keeps no state.
class FolderRow : public QWidget {
    Q_OBJECT
public:
    FolderRow(const std::string& path, std::function<void()> remove, QWidget* parent = nullptr);
    const std::string& path() const { return path_; }
    QAbstractButton* removeButton() const { return removeButton_; }

private:
    std::string path_;
    QAbstractButton* removeButton_;
};

} // namespace quorvane
