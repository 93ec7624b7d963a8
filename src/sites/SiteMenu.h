#pragma once

// The site entries of the CONNECTION menu (the FTPSite family: element 0 is the separator the
// main window makes, element k shows site k's name) and the connect command behind them.

#include <QString>

namespace kesto {

class Engine;

// Creates FTPSite element `index` (>= 1, not yet there) at the end of the CONNECTION menu with
// the caption as its menu text, unchanged: an "&" in it marks an access key, as in the other
// captions. Choosing it runs ConnectToSite(index).
void AddSiteMenuEntry(Engine& engine, const QString& caption, int index);

// Brings the family in line with SiteTable: element k exists exactly for 1 <= k <= SiteCount
// and shows site k's name.
void SyncSiteMenu(Engine& engine);

// The handler of every site entry: the first site (in table order) whose name equals the
// entry's caption exactly is connected to, logged in, and its starting directory listed.
// Refused with a note while another operation waits for the server; an open connection is
// closed first.
void ConnectToSite(Engine& engine, int index);

}  // namespace kesto
