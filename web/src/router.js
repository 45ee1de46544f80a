import { createRouter, createWebHashHistory } from 'vue-router';

// Hash routes, so that a reload of any page is still GET /html.
export const router = createRouter({
  history: createWebHashHistory(),
  routes: [
    { path: '/', redirect: '/manage' },
    { path: '/manage/:pathMatch(.*)*', component: () => import('./manage/ManagePage.vue') },
    { path: '/screen', component: () => import('./screen/ScreenPage.vue') },
    { path: '/judge', component: () => import('./judge/JudgePage.vue') },
    { path: '/vote', component: () => import('./vote/VotePage.vue') },
    { path: '/results', component: () => import('./ceremony/ResultsPage.vue') },
    { path: '/overlay', component: () => import('./ceremony/OverlayPage.vue') },
    { path: '/print/sheet', component: () => import('./print/SheetPage.vue') },
    { path: '/print/certificates', component: () => import('./print/CertificatesPage.vue') },
    { path: '/:pathMatch(.*)*', redirect: '/manage' },
  ],
});
