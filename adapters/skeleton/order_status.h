// What an order's status (CThostFtdcOrderField::OrderStatus) says of its life.
#pragma once

// True for a status after which the order changes no more: all traded ('0'), part traded
// and not queueing ('2'), cancelled ('5').
inline bool order_finished(char status) { return status == '0' || status == '2' || status == '5'; }
