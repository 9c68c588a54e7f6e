# The table of bench/server_load/run.sh: medians of the runs per K and server, their ratios
# and the goals, from the result lines of server_load.
function field(line, key,    n, i, parts, kv) {
    n = split(line, parts, " ")
    for (i = 2; i <= n; i++) { split(parts[i], kv, "="); if (kv[1] == key) return kv[2] }
    return ""
}
function ratio(a, b) { return (b > 0) ? sprintf("%.2f", a / b) : "-" }
# The median of the runs of one protocol, K and figure.
function median(p, k, key,    n, i, j, t, a) {
    n = runs[p, k]
    for (i = 1; i <= n; i++) a[i] = val[p, k, key, i] + 0
    for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    if (n == 0) return 0
    return (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
function verdict(ok) { return ok ? "met" : "NOT met" }
/^result / {
    p = field($0, "protocol"); k = field($0, "clients")
    if (!(k in seen)) { seen[k] = 1; order[++count] = k }
    r = ++runs[p, k]
    for (i = 1; i <= nkeys; i++) val[p, k, keys[i], r] = field($0, keys[i])
    extra[p, k] = extra[p, k] sprintf(" %s/%s", field($0, "lost"), field($0, "closed"))
}
BEGIN {
    nkeys = split("logins_per_s offered_per_s delivered_per_s p50_ms p99_ms server_cpu peak_mb fanout_per_s idle_mb", keys, " ")
}
# One row of medians for protocol p at K.
function row(p, k, label) {
    for (i = 1; i <= nkeys; i++) m[p, keys[i]] = median(p, k, keys[i])
    if (runs[p, k] == 0) return
    printf "%-28s %9.0f %10.1f %11.1f %8.3f %8.3f %8.3f %8.1f %9.1f %8.1f %9.1f %11s   (%d runs; lost/closed:%s)\n",
        "K=" k " " label, m[p, "logins_per_s"], m[p, "offered_per_s"],
        m[p, "delivered_per_s"], m[p, "p50_ms"], m[p, "p99_ms"], m[p, "server_cpu"],
        m[p, "peak_mb"], m[p, "peak_mb"] * 1024 / k, m[p, "idle_mb"], m[p, "idle_mb"] * 1024 / k,
        p == "parvela" ? sprintf("%.0f", m[p, "fanout_per_s"] + m[p, "delivered_per_s"]) : "-", runs[p, k], extra[p, k]
}
# The ratios of parvela's medians to those of protocol b.
function ratios(b, k, label) {
    if (runs[b, k] == 0) return
    printf "%-28s %9s %10s %11s %8s %8s %8s %8s %9s %8s\n", "K=" k " " label,
        ratio(m["parvela", "logins_per_s"], m[b, "logins_per_s"]),
        ratio(m["parvela", "offered_per_s"], m[b, "offered_per_s"]),
        ratio(m["parvela", "delivered_per_s"], m[b, "delivered_per_s"]),
        ratio(m["parvela", "p50_ms"], m[b, "p50_ms"]), ratio(m["parvela", "p99_ms"], m[b, "p99_ms"]),
        ratio(m["parvela", "server_cpu"], m[b, "server_cpu"]), ratio(m["parvela", "peak_mb"], m[b, "peak_mb"]),
        "", ratio(m["parvela", "idle_mb"], m[b, "idle_mb"])
}
END {
    printf "\nmedians of the runs\n%-28s %9s %10s %11s %8s %8s %8s %8s %9s %8s %9s %11s\n", "",
        "logins/s", "offered/s", "delivered/s", "p50 ms", "p99 ms", "CPU s/s", "peak MB", "KB/conn",
        "idle MB", "KB/user", "sends/s"
    for (j = 1; j <= count; j++) {
        k = order[j]
        row("parvela", k, "parvela")
        row("irc-join", k, "ngircd JOIN")
        ratios("irc-join", k, "parvela/ngircd JOIN")
        joined = m["irc-join", "logins_per_s"]
        row("irc", k, "ngircd")
        ratios("irc", k, "parvela/ngircd")
        g1 = verdict(m["irc", "p99_ms"] > 0 && m["parvela", "p99_ms"] <= 1.0 * m["irc", "p99_ms"])
        g2 = verdict(m["irc", "p50_ms"] > 0 && m["parvela", "p50_ms"] <= 1.5 * m["irc", "p50_ms"])
        g3 = verdict(m["irc", "server_cpu"] > 0 && m["parvela", "server_cpu"] <= 2.0 * m["irc", "server_cpu"])
        g4 = verdict(m["irc", "logins_per_s"] > 0 && m["parvela", "logins_per_s"] >= 0.5 * m["irc", "logins_per_s"])
        g6 = verdict(joined > 0 && m["parvela", "logins_per_s"] >= 1.0 * joined)
        g5 = verdict(m["parvela", "delivered_per_s"] >= 0.99 * m["parvela", "offered_per_s"])
        printf "%-28s p99 <= 1.0x %s, p50 <= 1.5x %s, CPU <= 2.0x %s, logins/s >= 0.5x %s, >= 1.0x JOIN %s, delivered = offered %s\n", "K=" k " goals:", g1, g2, g3, g4, g6, g5
    }
    print "ratios: above 1 is better for logins/s and delivered/s, worse for latency, CPU, memory"
    print "ngircd JOIN: every client also joins one channel, so each login is told to every member as a Parvela login is; ngircd: logins that tell nobody"
    print "sends/s: records parvela-server writes (texts and the flights every text shows to every other user); ngircd sends only the texts"
}
