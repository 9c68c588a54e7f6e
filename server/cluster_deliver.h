// cluster_deliver: what another server of the cluster passes on, handed to the peers here
// through the server's own delivery rules (server_session.h). Server thread only.
#ifndef PARVELA_CLUSTER_DELIVER_H
#define PARVELA_CLUSTER_DELIVER_H

#include "server/cluster_wire.h"

// TextFrom for a user here (or a demo user here, who answers); dropped when he has left.
void cluster_deliver_text(const ClusterMessage *m);
// The flight to every user here but its addressee (who got the text itself).
void cluster_deliver_flight(const ClusterMessage *m);
// The announcement to every user here.
void cluster_deliver_announce(const ClusterMessage *m);

#endif
