#pragma once
// The product web site the client GETs, answered on the server's own port
// (option --site): the public-address lookups, the update description and
// the upgrade package with its signature, made at build time with the build's
// test key (the key a development client trusts).

#include <httplib.h>

namespace vrnsrv {

// version: the update number the description offers (the client's own is 18).
void addSiteRoutes(httplib::Server& http, int version);

// The description's change log of the offered version.
const char* siteUpdateContent();

} // namespace vrnsrv
