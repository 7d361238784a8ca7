// The GnuTLS functions that the Linux player's libavformat calls, each of
// which loads GnuTLS the first time any of them runs. scripts/linux-deps
// links libavformat with these in place of libgnutls, so a player that
// opens no TLS stream never loads GnuTLS and the eight libraries it needs:
// about 2 ms of CPU at every start, a tenth of a player's way to its first
// frame.
//
// Without GnuTLS on the machine a TLS open fails, with the reason in the
// log, where before the player could not start at all. libavformat does not
// check what gnutls_init returns, so every function answers as GnuTLS does
// for a failed session and touches nothing it is given.
#define _GNU_SOURCE  // dlvsym
#include <dlfcn.h>
#include <pthread.h>
#include <stddef.h>

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#define GNUTLS_LIBRARY "libgnutls.so.30"
#define GNUTLS_NODE "GNUTLS_3_4"  // the symbol version libavformat was built against

static void* library;
static pthread_once_t loaded = PTHREAD_ONCE_INIT;

static void Load(void) { library = dlopen(GNUTLS_LIBRARY, RTLD_NOW | RTLD_LOCAL); }

// The function `name` of GnuTLS, found once and kept in *slot; null when
// GnuTLS or the function is missing.
static void* Resolve(const char* name, void** slot) {
  void* found = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
  if (found != NULL) return found;
  pthread_once(&loaded, Load);
  if (library == NULL) return NULL;
  found = dlvsym(library, name, GNUTLS_NODE);
  if (found != NULL) __atomic_store_n(slot, found, __ATOMIC_RELEASE);
  return found;
}

// `failed` is what the function returns without GnuTLS; it may use the
// parameters.
#define FORWARD(type, name, failed, params, args)               \
  type name params {                                            \
    static void* slot;                                          \
    type(*real) params = (type(*) params)Resolve(#name, &slot); \
    return real != NULL ? real args : (failed);                 \
  }

#define FORWARD_VOID(name, params, args)                        \
  void name params {                                            \
    static void* slot;                                          \
    void(*real) params = (void(*) params)Resolve(#name, &slot); \
    if (real != NULL) real args;                                \
  }

#define FAILED GNUTLS_E_INTERNAL_ERROR

FORWARD(int, gnutls_global_init, FAILED, (void), ())
FORWARD_VOID(gnutls_global_deinit, (void), ())

FORWARD(const char*, gnutls_strerror, "GnuTLS (" GNUTLS_LIBRARY ") could not be loaded", (int error), (error))
// Only GnuTLS's own codes reach this, and without GnuTLS every call failed.
FORWARD(int, gnutls_error_is_fatal, error < 0, (int error), (error))

FORWARD(int, gnutls_init, FAILED, (gnutls_session_t * session, unsigned int flags), (session, flags))
FORWARD_VOID(gnutls_deinit, (gnutls_session_t session), (session))
FORWARD(int, gnutls_bye, FAILED, (gnutls_session_t session, gnutls_close_request_t how), (session, how))
FORWARD(int, gnutls_handshake, FAILED, (gnutls_session_t session), (session))
FORWARD(int, gnutls_server_name_set, FAILED,
        (gnutls_session_t session, gnutls_server_name_type_t type, const void* name, size_t name_length),
        (session, type, name, name_length))
FORWARD(int, gnutls_set_default_priority, FAILED, (gnutls_session_t session), (session))
FORWARD(int, gnutls_credentials_set, FAILED, (gnutls_session_t session, gnutls_credentials_type_t type, void* cred),
        (session, type, cred))

FORWARD_VOID(gnutls_transport_set_ptr, (gnutls_session_t session, gnutls_transport_ptr_t ptr), (session, ptr))
FORWARD_VOID(gnutls_transport_set_pull_function, (gnutls_session_t session, gnutls_pull_func pull),
             (session, pull))
FORWARD_VOID(gnutls_transport_set_push_function, (gnutls_session_t session, gnutls_push_func push),
             (session, push))
FORWARD(ssize_t, gnutls_record_recv, FAILED, (gnutls_session_t session, void* data, size_t data_size),
        (session, data, data_size))
FORWARD(ssize_t, gnutls_record_send, FAILED, (gnutls_session_t session, const void* data, size_t data_size),
        (session, data, data_size))

FORWARD(int, gnutls_certificate_allocate_credentials, FAILED, (gnutls_certificate_credentials_t * res), (res))
FORWARD_VOID(gnutls_certificate_free_credentials, (gnutls_certificate_credentials_t sc), (sc))
FORWARD(int, gnutls_certificate_set_x509_trust_file, FAILED,
        (gnutls_certificate_credentials_t cred, const char* cafile, gnutls_x509_crt_fmt_t type), (cred, cafile, type))
FORWARD(int, gnutls_certificate_set_x509_system_trust, FAILED, (gnutls_certificate_credentials_t cred), (cred))
FORWARD(int, gnutls_certificate_set_x509_key_file, FAILED,
        (gnutls_certificate_credentials_t res, const char* certfile, const char* keyfile, gnutls_x509_crt_fmt_t type),
        (res, certfile, keyfile, type))
FORWARD_VOID(gnutls_certificate_set_verify_flags, (gnutls_certificate_credentials_t res, unsigned int flags),
             (res, flags))
FORWARD(int, gnutls_certificate_verify_peers2, FAILED, (gnutls_session_t session, unsigned int* status),
        (session, status))
FORWARD(gnutls_certificate_type_t, gnutls_certificate_type_get, GNUTLS_CRT_UNKNOWN, (gnutls_session_t session),
        (session))
FORWARD(const gnutls_datum_t*, gnutls_certificate_get_peers, NULL, (gnutls_session_t session, unsigned int* list_size),
        (session, list_size))

FORWARD(int, gnutls_x509_crt_init, FAILED, (gnutls_x509_crt_t * cert), (cert))
FORWARD_VOID(gnutls_x509_crt_deinit, (gnutls_x509_crt_t cert), (cert))
FORWARD(int, gnutls_x509_crt_import, FAILED,
        (gnutls_x509_crt_t cert, const gnutls_datum_t* data, gnutls_x509_crt_fmt_t format), (cert, data, format))
FORWARD(unsigned, gnutls_x509_crt_check_hostname, 0, (gnutls_x509_crt_t cert, const char* hostname),
        (cert, hostname))
