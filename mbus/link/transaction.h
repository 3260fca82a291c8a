#pragma once
// One request and its answer: send, settle, collect the answer in a bounded
// series of non-blocking reads, and judge it.

#include <cstdint>

#include "mbus/link/bus_command.h"

// Milliseconds to wait for an answer of n bytes at a baud rate; writes the
// "timeout = %d ms" debug line.
int responseTimeout(std::int32_t baudRate, int answerLength);

// Milliseconds of the settle delay at a baud rate (500 at 9600 and above, else 1000).
int settleDelayMs(std::int32_t baudRate);

// Waits the settle delay.
void settleDelay(std::int32_t baudRate);

// Sends tx and fills rx/rxLength with the answer.
void transact(LinkTransaction& t);

// 1: exactly one E5; 0: nothing; -1: anything else.
int classifyAnswer(const LinkTransaction& t);

// True when rx holds exactly one valid RSP_UD long frame; one debug line per
// failed check.
bool checkUd2(const LinkTransaction& t);
