// keyex: the key exchange. This build carries none yet: contexts with cipher flags are
// refused at creation (cipher_streams_available), so these steps are never reached.
#include "keyex.h"

#include "util.h"

int keyex_start_client(qel_conn *)
{
    return util_fail(QEL_E_UNSUPPORTED);
}

int keyex_server_step(qel_conn *)
{
    return util_fail(QEL_E_UNSUPPORTED);
}

int keyex_client_step(qel_conn *)
{
    return util_fail(QEL_E_UNSUPPORTED);
}
