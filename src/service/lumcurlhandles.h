// Owners for libcurl's handles and lists: each freed by its own libcurl call when its std::unique_ptr lets go.
#ifndef LUMCURLHANDLES_H
#define LUMCURLHANDLES_H

#include <curl/curl.h>

#include <memory>

struct LumCurlSlistDeleter
{
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct LumCurlEasyDeleter
{
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

struct LumCurlMultiDeleter
{
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

using LumCurlSlist = std::unique_ptr<curl_slist, LumCurlSlistDeleter>;
using LumCurlEasy = std::unique_ptr<CURL, LumCurlEasyDeleter>;
using LumCurlMulti = std::unique_ptr<CURLM, LumCurlMultiDeleter>;

#endif
