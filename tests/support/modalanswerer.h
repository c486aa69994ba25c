#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

// Answers modal boxes in tests: whenever a modal widget is active, clicks its button of the given object
// name and records the box's texts, so code that runs exec() goes on.
class ModalAnswerer : public QObject {
    Q_OBJECT
public:
    explicit ModalAnswerer(const QString& buttonName, QObject* parent = nullptr);

    int answered() const { return m_answered; }
    QStringList seenTexts() const { return m_texts; }
    void setButton(const QString& buttonName) { m_button = buttonName; }

private slots:
    void poll();

private:
    QString m_button;
    QTimer m_timer;
    int m_answered = 0;
    QStringList m_texts;
};
