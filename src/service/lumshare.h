// What the panels of one process share through libcurl: the TLS sessions and the name lookups of the service, never
// the connections.
#ifndef LUMSHARE_H
#define LUMSHARE_H

#include <curl/curl.h>

/**
 * The process's libcurl share of TLS sessions and name lookups, made on its first use and never freed: a worker
 * that its panel handed over may still use it while the host ends, and nothing of the library runs when it is
 * unloaded. Null when libcurl cannot make one; each session then keeps its own. Call after curl_global_init();
 * any thread (libcurl takes the share's locks itself).
 */
CURLSH* processShare();

#endif
