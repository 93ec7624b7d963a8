#pragma once

// The bar above the lists that connects without a hotlist entry: host (any host form), user,
// password and port, Connect, and Save as Site. The last few entries (host, user and port,
// never a password) are offered again from the host field; they live in the settings file.

#include <QVector>
#include <QWidget>

#include "core/Session.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace kesto {

class Settings;
struct MainControls;

class QuickConnectBar : public QWidget {
    Q_OBJECT
  public:
    static constexpr int RecentCount = 8;

    struct Entry {
        QString host;
        QString user;
        QString port;
        bool operator==(const Entry& other) const {
            return host == other.host && user == other.user && port == other.port;
        }
    };

    // Fills the bar's controls into ui.
    QuickConnectBar(Settings& settings, MainControls& ui, QWidget* parent = nullptr);

    // What the fields say, as a site: the host text with the port field's port (when given),
    // the user ("anonymous" when empty), the password; no starting folder.
    [[nodiscard]] SiteRecord Site() const;
    [[nodiscard]] const QVector<Entry>& Recent() const { return recent_; }

  signals:
    void connectChosen(const kesto::SiteRecord& site);
    void saveChosen(const kesto::SiteRecord& site);
    // The recent entries changed in the settings.
    void settingsChanged();

  private:
    void connectNow();
    void remember(const Entry& entry);
    void fillRecent();
    void showRecent(int index);

    Settings& settings_;
    MainControls& ui_;
    QVector<Entry> recent_;
};

}  // namespace kesto
