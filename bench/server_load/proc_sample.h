// proc_sample: what the kernel knows about another process: its CPU time and its peak and
// present resident memory. Any thread.
#ifndef PARVELA_PROC_SAMPLE_H
#define PARVELA_PROC_SAMPLE_H

// User plus system CPU time of process pid in seconds, or -1 when it cannot be read.
double proc_cpu_seconds(int pid);
// The process's peak resident set (VmHWM) in kilobytes, or -1.
long proc_peak_kb(int pid);
// Its resident set now (VmRSS) in kilobytes, or -1.
long proc_resident_kb(int pid);

#endif
